# Run by `cmake --install`: the desktop entry with the installed program on its Exec line. The
# prefix is known only now, so the entry is written here rather than when the build is configured.
set(program "${CMAKE_INSTALL_PREFIX}/bin/lumenfly")
# As the Exec key quotes an argument: a plain path stays bare, since launchers that split the line on
# spaces (xdg-open without a desktop environment) would run the quotes as part of the command's
# name. A path with a reserved character is quoted, with a quote, backquote, dollar or backslash
# escaped inside; a percent sign is doubled; then every backslash is escaped once more as the key's
# string value.
string(REPLACE "%" "%%" program "${program}")
if(program MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" program "${program}")
  set(program "\"${program}\"")
endif()
string(REPLACE "\\" "\\\\" program "${program}")
file(READ "${LUMENFLY_ENTRY_TEMPLATE}" entry)
string(REPLACE "@LUMENFLY_EXEC@" "${program}" entry "${entry}")
file(WRITE "${LUMENFLY_ENTRY_STAGING}" "${entry}")
file(INSTALL "${LUMENFLY_ENTRY_STAGING}" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
