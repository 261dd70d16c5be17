#!/usr/bin/env bash
# Runs the release build of lumenfly on a private Xvfb with openbox, on a tab of 6 rows, and has
# desktop-driver measure it from outside, among 0, 28 and 200 windows of the x11 test client, and
# rofi beside it when rofi is installed (`scripts/install-deps.sh bench`). Both find the same
# APPLICATIONS (500) applications. Usage: bench/desktop/run.sh <release build folder>
# IDLE_SECONDS (60; 0 skips the idle CPU figures, among 0 and among 200 windows) and OPENINGS (20) shorten a run; SEARCH_ONLY=1 times
# type-to-search alone.
set -euo pipefail

build=$(realpath "${1:?usage: run.sh <release build folder>}")
binary="$build/src/app/lumenfly"
driver="$build/bench/desktop-driver"
client="$build/tools/x11-test-client/x11-test-client"
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
require bench/desktop Xvfb openbox "$binary" "$driver" "$client"


start_desktop 1920x1080

use_private_home
mkdir -p "$XDG_DATA_HOME/applications"
# Installed applications, named as on a full system, for type-to-search here and in rofi.
vendors=(GNOME KDE LibreOffice Visual Adobe Google Mozilla JetBrains Steam Blender Inkscape Audacity Qt Zoom Signal VLC
  OBS Krita Thunderbird Nextcloud)
products=(Studio Calculator Writer Code Terminal "Text Editor" "Photo Editor" "Media Player" "Disk Usage Analyzer"
  "System Monitor" Mail Calendar Notes Chess Maps Weather Screenshot Files "Software Center" "Web Browser" "Password Manager"
  Tagger Translator Downloader Settings)
applications=${APPLICATIONS:-500}
for ((index = 0; index < applications; index++)); do
  name="${vendors[index % ${#vendors[@]}]} ${products[(index / 3) % ${#products[@]}]}"
  # Past the first 500 every name has been given once: the next ones are numbered, as editions are.
  ((index < 500)) || name+=" $((index / 500 + 1))"
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=true %%U\nIcon=application-x-executable\n' "$name" \
    >"$XDG_DATA_HOME/applications/org.example.app$index.desktop"
done

write_configuration '"typeToSearch":true'

QT_QPA_PLATFORM=xcb "$binary" 2>"$work/lumenfly.log" &
lumenfly=$!
pids+=($lumenfly)
echo "== bench/desktop (Xvfb $DISPLAY, openbox, lumenfly pid $lumenfly)"
if ! "$driver" "$lumenfly" "$client"; then
  echo "bench/desktop: the measurement failed; lumenfly said:" >&2
  cat "$work/lumenfly.log" >&2
  exit 1
fi
rows=$(grep -o '"type" *: *"[A-Za-z]*"' "$XDG_DATA_HOME/Lumenfly 7/configuration.json" | wc -l)
echo "rows on the measured tab: $rows"
