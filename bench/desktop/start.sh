#!/usr/bin/env bash
# Start to the tray icon and the weight when idle, of the release build of lumenfly and of CopyQ
# beside it when installed (`scripts/install-deps.sh bench`), on a private Xvfb with openbox among
# 200 windows of the X11 test client, with no widgets row. start-driver is the screen's tray.
# Usage: bench/desktop/start.sh <release build folder> [window count]
# RUNS (5) starts each, of which the median is told; IDLE_SECONDS (60; 0 skips it) of idle CPU
# after one more start, SETTLE_SECONDS (3) after its tray icon.
set -euo pipefail

build=$(realpath "${1:?usage: start.sh <release build folder> [window count]}")
count=${2:-200}
runs=${RUNS:-5}
idle=${IDLE_SECONDS:-60}
binary="$build/src/app/lumenfly"
driver="$build/bench/start-driver"
client="$build/tools/x11-test-client/x11-test-client"
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
require bench/desktop Xvfb openbox "$binary" "$driver" "$client"

start_desktop 1920x1080
mkfifo "$work/client-input"
"$client" <"$work/client-input" >"$work/client-output" &
pids+=($!)
exec 3>"$work/client-input"
for ((index = 0; index < count; index++)); do
  printf 'open w%d title=Window %d\n' "$index" "$index" >&3
done
for _ in $(seq 600); do
  (($(grep -c '^opened ' "$work/client-output" || true) >= count)) && break
  sleep 0.1
done

use_private_home
write_configuration

# measure NAME PROGRAM...: the median start of RUNS, then one start left idle.
measure() {
  local name=$1 run
  shift
  local times=()
  for ((run = 0; run < runs; run++)); do
    times+=("$(IDLE_SECONDS=0 "$driver" "$@" 2>>"$work/$name.log" | awk '/start to tray icon/ { print $5 }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v name="$name" -v runs="$runs" \
    '{ t[NR] = $1 } END { printf "%s: start to tray icon, median of %d: %.0f ms (all: ", name, runs, t[int((NR + 1) / 2)];
       for (i = 1; i <= NR; i++) printf "%s%s", t[i], (i < NR ? " " : ")\n") }'
  if ((idle > 0)); then
    IDLE_SECONDS=$idle "$driver" "$@" 2>>"$work/$name.log" | sed "s/^/$name: /" | grep -v 'start to tray'
  fi
}

echo "== bench/desktop start ($count windows, Xvfb $DISPLAY, openbox; targets: start < CopyQ, idle CPU < 0.1 %)"
QT_QPA_PLATFORM=xcb measure lumenfly "$binary"
if command -v copyq >/dev/null; then
  # CopyQ's own settings and data stay in the private home.
  QT_QPA_PLATFORM=xcb measure copyq copyq
fi
