#!/usr/bin/env bash
# Runs the release build of lumenfly on a private Xvfb with openbox, on a tab of 6 rows, and has
# desktop-storm measure it from outside while the desktop grows to 1,000 windows and empties in
# storms: CPU per window added, openings at 300 and 1,000 windows, main-loop gaps, key press to
# first frame during and after a burst, and memory after closing windows.
# Usage: bench/desktop/storm.sh <release build folder>; WINDOWS (1000), OPENINGS (20) and
# WAIT_SECONDS (10) shorten a run.
set -euo pipefail

build=$(realpath "${1:?usage: storm.sh <release build folder>}")
binary="$build/src/app/lumenfly"
driver="$build/bench/desktop-storm"
client="$build/tools/x11-test-client/x11-test-client"
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
require bench/desktop Xvfb openbox "$binary" "$driver" "$client"

start_desktop 1920x1080
use_private_home
write_configuration

QT_QPA_PLATFORM=xcb "$binary" 2>"$work/lumenfly.log" &
lumenfly=$!
pids+=($lumenfly)
echo "== bench/desktop storm (Xvfb $DISPLAY, openbox, lumenfly pid $lumenfly)"
if ! "$driver" "$lumenfly" "$client"; then
  echo "bench/desktop: the measurement failed; lumenfly said:" >&2
  cat "$work/lumenfly.log" >&2
  exit 1
fi
