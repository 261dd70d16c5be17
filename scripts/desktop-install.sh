#!/usr/bin/env bash
# desktop-install.sh install|uninstall PREFIX BUILD_DIR
#
# install: installs the build (the program, its desktop entry and icon) under PREFIX, makes it the
# handler of lumenfly:// links and refreshes the desktop's caches where their tools exist.
# uninstall: removes exactly what the last install from BUILD_DIR put there (CMake's
# install_manifest.txt and the folders it had to make) and the link handler, if it is still ours.
set -euo pipefail

usage() {
  echo "usage: $0 install|uninstall PREFIX BUILD_DIR" >&2
  exit 2
}
[ $# -eq 3 ] || usage
action=$1
prefix=$(realpath -m -- "$2")
build=$(realpath -m -- "$3")
manifest="$build/install_manifest.txt"
# The folders an install made, so uninstall removes them and no folder that was there before.
made_folders="$build/install_folders.txt"

bundle_id=$(sed -n 's/^LUMENFLY_BUNDLE_ID:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [ -z "$bundle_id" ]; then
  echo "$0: $build is not a configured Lumenfly build" >&2
  exit 1
fi
entry="$bundle_id.desktop"
scheme=x-scheme-handler/lumenfly
applications="$prefix/share/applications"
hicolor="$prefix/share/icons/hicolor"

have() { command -v "$1" >/dev/null 2>&1; }

# The desktop's caches are a convenience: a missing tool, or one that refuses (an icon theme
# folder without its index), never fails the install.
refresh_caches() {
  if have update-desktop-database && [ -d "$applications" ]; then
    update-desktop-database -q "$applications" || true
  fi
  if have gtk-update-icon-cache && [ -f "$hicolor/index.theme" ]; then
    gtk-update-icon-cache -q -f "$hicolor" || true
  fi
}

# Where xdg-mime keeps the user's default handlers, newest place first.
mimeapps_lists() {
  echo "${XDG_CONFIG_HOME:-$HOME/.config}/mimeapps.list"
  echo "${XDG_DATA_HOME:-$HOME/.local/share}/applications/mimeapps.list"
}

install() {
  local folders=(bin lib lib/lumenfly share share/applications share/icons share/icons/hicolor share/icons/hicolor/scalable
    share/icons/hicolor/scalable/apps)
  local missing=()
  local folder
  for folder in "" "${folders[@]}"; do
    [ -d "$prefix/$folder" ] || missing+=("$prefix${folder:+/$folder}")
  done
  cmake --install "$build" --prefix "$prefix"
  printf '%s\n' "${missing[@]+"${missing[@]}"}" >"$made_folders"
  refresh_caches
  if have xdg-mime; then
    xdg-mime default "$entry" "$scheme"
  else
    echo "$0: xdg-mime is missing, so lumenfly:// links are not handed to Lumenfly" >&2
  fi
  echo "Installed Lumenfly under $prefix: the program is $prefix/bin/lumenfly"
  tell_how_to_start
}

# Where the program went is no use to a user whose PATH does not lead there (~/.local/bin is not on
# every distribution's PATH): they are told how to start it all the same.
tell_how_to_start() {
  local bin="$prefix/bin" folder
  local IFS=:
  for folder in $PATH; do
    if [ -n "$folder" ] && [ "$(realpath -m -- "$folder")" = "$bin" ]; then
      echo "Start it with: lumenfly (or from your desktop's menu)"
      return
    fi
  done
  echo "$bin is not on your PATH. Start Lumenfly from your desktop's menu, or with:"
  printf '  %q\n' "$bin/lumenfly"
  echo "or add it to your PATH (in ~/.profile, then log in again):"
  printf '  export PATH=%q:"$PATH"\n' "$bin"
}

uninstall() {
  if [ ! -f "$manifest" ]; then
    echo "$0: nothing to uninstall: $manifest is missing (was Lumenfly installed from $build?)" >&2
    exit 1
  fi
  local file
  # CMake ends the manifest without a newline.
  while IFS= read -r file || [ -n "$file" ]; do
    [ -n "$file" ] || continue
    rm -f -- "$file"
  done <"$manifest"
  local list
  while IFS= read -r list; do
    [ -f "$list" ] && sed -i "\\|^$scheme=${entry//./\\.};\\?\$|d" "$list"
  done < <(mimeapps_lists)
  refresh_caches
  if [ -f "$made_folders" ]; then
    # Deepest first; a folder that holds something else now stays.
    local folder
    while IFS= read -r folder; do
      [ -n "$folder" ] || continue
      [ "$folder" != "$applications" ] || rm -f -- "$folder/mimeinfo.cache"
      rmdir -- "$folder" 2>/dev/null || true
    done < <(sort -r "$made_folders")
    rm -f -- "$made_folders"
  fi
  rm -f -- "$manifest"
  echo "Uninstalled Lumenfly from $prefix"
}

case "$action" in
  install) install ;;
  uninstall) uninstall ;;
  *) usage ;;
esac
