# Run by `cmake --install`: the desktop entry with the installed program on its Exec line. The
# prefix is known only now, so the entry is written here rather than when the build is configured.
set(program "${CMAKE_INSTALL_PREFIX}/bin/lumenfly")
# Quoted as the Exec key wants it: a percent sign doubled, the quote, backquote, dollar and backslash
# escaped inside the quotes, then every backslash escaped once more as the key's string value.
string(REPLACE "%" "%%" program "${program}")
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" program "${program}")
string(REPLACE "\\" "\\\\" program "${program}")
file(READ "${LUMENFLY_ENTRY_TEMPLATE}" entry)
string(REPLACE "@LUMENFLY_EXEC@" "\"${program}\"" entry "${entry}")
file(WRITE "${LUMENFLY_ENTRY_STAGING}" "${entry}")
file(INSTALL "${LUMENFLY_ENTRY_STAGING}" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
