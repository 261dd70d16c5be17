#!/usr/bin/env bash
# Resident memory of the release build of lumenfly on a private Xvfb with openbox, with 200 windows
# of the X11 test client open, before and after desktop-driver opens and closes the panel 20 times.
# Usage: bench/desktop/memory.sh <release build folder> [window count]
set -euo pipefail

build=$(realpath "${1:?usage: memory.sh <release build folder> [window count]}")
count=${2:-200}
binary="$build/src/app/lumenfly"
driver="$build/bench/desktop-driver"
client="$build/tools/x11-test-client/x11-test-client"
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"
require bench/desktop Xvfb openbox "$binary" "$driver" "$client"

resident() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
# What the resident memory is: private (the heap, stacks), mapped files (mostly the libraries' code)
# and shared memory.
makeup() {
  awk '/^RssAnon:/ { a = $2 } /^RssFile:/ { f = $2 } /^RssShmem:/ { s = $2 }
    END { printf "private %.1f, files %.1f, shared %.1f", a / 1024, f / 1024, s / 1024 }' "/proc/$1/status"
}

start_desktop 1920x1080

# The client quits when its input ends: the script holds the pipe open until it is done.
mkfifo "$work/client-input"
"$client" <"$work/client-input" >"$work/client-output" &
pids+=($!)
exec 3>"$work/client-input"
for ((index = 0; index < count; index++)); do
  printf 'open w%d title=Window %d colour=#%02x%02x%02x\n' "$index" "$index" \
    $((index * 37 % 256)) $((index * 91 % 256)) $((index * 53 % 256)) >&3
done
for _ in $(seq 600); do
  (($(grep -c '^opened ' "$work/client-output" || true) >= count)) && break
  sleep 0.1
done
if (($(grep -c '^opened ' "$work/client-output" || true) < count)); then
  echo "bench/desktop: the test client did not open $count windows" >&2
  exit 1
fi

use_private_home
write_configuration

QT_QPA_PLATFORM=xcb "$binary" 2>"$work/lumenfly.log" &
lumenfly=$!
pids+=($lumenfly)
sleep 3
echo "== bench/desktop memory ($count windows, Xvfb $DISPLAY, openbox, lumenfly pid $lumenfly)"
echo "resident memory at start:               $(resident "$lumenfly") MB ($(makeup "$lumenfly"))"
# The driver's idle wait is not what this measures.
if ! IDLE_SECONDS=1 "$driver" "$lumenfly" >"$work/driver.log"; then
  echo "bench/desktop: the measurement failed; lumenfly said:" >&2
  cat "$work/lumenfly.log" >&2
  exit 1
fi
echo "resident memory after 20 openings:      $(resident "$lumenfly") MB (targets: < 100 MB among 200 windows, < 74 MB without windows)"
echo "  of which, in MB:                      $(makeup "$lumenfly")"
