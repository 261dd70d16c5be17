#!/usr/bin/env bash
# DesktopInstallTest.sh SOURCE_DIR BUILD_DIR: installs the build into a prefix of its own, with a
# home of its own, checks what a desktop sees of it, uninstalls and checks nothing is left.
set -euo pipefail
source_dir=$1
build=$2
script="$source_dir/scripts/desktop-install.sh"
id=$(sed -n 's/^LUMENFLY_BUNDLE_ID:STRING=//p' "$build/CMakeCache.txt")

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" XDG_DATA_DIRS="$root/none"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID

failures=0
check() { # check DESCRIPTION COMMAND...
  local description=$1
  shift
  if ! "$@"; then
    echo "FAILED ($prefix): $description" >&2
    failures=$((failures + 1))
  fi
}

# The usual prefix, and one with a space, so the Exec line's quoting counts (xdg-mime itself cannot
# search a data folder with a space in its path, so the handler is checked in the first only).
for prefix in "$root/home/.local" "$root/home/my apps"; do
  export XDG_DATA_HOME="$prefix/share"
  # Something of the user's already in the prefix, which must outlive the uninstall.
  mkdir -p "$prefix/bin"
  echo "theirs" >"$prefix/bin/other-tool"

  # Installed from a PATH that does not lead to the first prefix and from one that leads to the second.
  if [[ "$prefix" != *" "* ]]; then
    PATH="/usr/bin:/bin" "$script" install "$prefix" "$build" | tee "$root/told"
    check "the install says how to start it off the PATH" grep -qF "$(printf '%q' "$prefix/bin/lumenfly")" "$root/told"
    check "the install says how to put it on the PATH" grep -qF 'export PATH=' "$root/told"
  else
    PATH="$PATH:$prefix/bin/" "$script" install "$prefix" "$build" | tee "$root/told"
    check "on the PATH, the install says to start it by name" grep -qF "Start it with: lumenfly" "$root/told"
    check "on the PATH, the install says nothing of adding it" bash -c "! grep -qF 'export PATH=' '$root/told'"
  fi
  check "the install says where the program went" grep -qF "the program is $prefix/bin/lumenfly" "$root/told"
  entry="$prefix/share/applications/$id.desktop"
  check "the program is installed" test -x "$prefix/bin/lumenfly"
  check "the desktop entry is installed" test -f "$entry"
  check "the icon is the application's" cmp -s "$source_dir/data/lumenfly.svg" "$prefix/share/icons/hicolor/scalable/apps/$id.svg"
  check "desktop-file-validate accepts the entry" desktop-file-validate "$entry"
  # Quoted only where a space makes it need quotes: xdg-open without a desktop runs a quoted path
  # with its quotes as the command's name.
  if [[ "$prefix" == *" "* ]]; then
    exec_line="Exec=\"$prefix/bin/lumenfly\" %u"
  else
    exec_line="Exec=$prefix/bin/lumenfly %u"
  fi
  check "the entry starts the installed program with the link" grep -qxF "$exec_line" "$entry"
  if [[ "$prefix" != *" "* ]]; then
    check "the entry is the desktop's handler of lumenfly:// links" \
      test "$(xdg-mime query default x-scheme-handler/lumenfly)" = "$id.desktop"
  fi

  "$script" uninstall "$prefix" "$build"
  check "the handler is unregistered" test -z "$(xdg-mime query default x-scheme-handler/lumenfly)"
  check "the user's handlers no longer name the entry" bash -c "! grep -qsF '$id.desktop' '$XDG_CONFIG_HOME/mimeapps.list'"
  left=$(cd "$prefix" && find . -mindepth 1 | sort | tr '\n' ' ')
  check "only what was there before is left, not: $left" test "$left" = "./bin ./bin/other-tool "
  check "the build keeps no record of the install" test ! -e "$build/install_manifest.txt"
done

exit $((failures > 0))
