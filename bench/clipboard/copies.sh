#!/usr/bin/env bash
# Runs lumenfly on a private Xvfb with openbox while another X client copies COUNT distinct texts
# INTERVAL seconds apart, then says how many reached the clipboard history, whether in order,
# and the application's CPU time per capture (from /proc/<pid>/stat, the idle share taken off).
# Usage: bench/clipboard/copies.sh <build folder> [COUNT] [INTERVAL]
set -euo pipefail

build=$(realpath "${1:?usage: copies.sh <build folder> [count] [interval]}")
count=${2:-1000}
interval=${3:-0.02}
binary="$build/src/app/lumenfly"
client="$build/tools/x11-test-client/x11-test-client"
source "$(dirname "${BASH_SOURCE[0]}")/../desktop/session.sh"
require bench/clipboard Xvfb openbox sqlite3 "$binary" "$client"


start_desktop 1366x768

use_private_home
cat >"$XDG_DATA_HOME/Lumenfly 7/configuration.json" <<JSON
{"schemaVersion":7,"preferences":{"hasCompletedOnboarding":true,"clipboardLimit":$((count * 2))},
 "tabs":[{"id":"$(tr a-f A-F </proc/sys/kernel/random/uuid)","rows":[{"id":"$(tr a-f A-F </proc/sys/kernel/random/uuid)","tileSize":"medium","type":"clipboard"}]}]}
JSON
store="$XDG_DATA_HOME/Lumenfly 7/Database.store"

QT_QPA_PLATFORM=xcb "$binary" 2>"$work/lumenfly.log" &
lumenfly=$!
pids+=($lumenfly)
for _ in $(seq 200); do [[ -s "$store" ]] && break; sleep 0.1; done
[[ -s "$store" ]] || { echo "bench/clipboard: lumenfly made no store" >&2; cat "$work/lumenfly.log" >&2; exit 1; }
sleep 3

ticks() { awk '{ print $14 + $15 }' "/proc/$lumenfly/stat"; }
now() { date +%s.%N; }
hertz=$(getconf CLK_TCK)

# The idle share, over as long as the copies will take.
idle_seconds=$(awk -v n="$count" -v i="$interval" 'BEGIN { print n * i + 3 }')
idle_start=$(ticks)
sleep "$idle_seconds"
idle_ticks=$(($(ticks) - idle_start))

interval_us=$(awk -v i="$interval" 'BEGIN { printf "%d", i * 1000000 }')
# Waits without starting a process, so a turn costs next to nothing even on a busy machine.
exec {sleeper}<> <(:)
start_ticks=$(ticks)
start=$(now)
{
  begin=${EPOCHREALTIME/./}
  for ((index = 0; index < count; index++)); do
    printf 'copy bench copy %05d\n' "$index"
    # To an absolute schedule, so the overhead of a turn does not add up.
    delay=$((begin + (index + 1) * interval_us - ${EPOCHREALTIME/./}))
    if ((delay > 0)); then
      printf -v seconds '%d.%06d' $((delay / 1000000)) $((delay % 1000000))
      read -r -t "$seconds" -u "$sleeper" _ || true
    fi
  done
  sleep 3
  echo quit
} | "$client" >/dev/null 2>&1
elapsed=$(awk -v s="$start" -v e="$(now)" 'BEGIN { print e - s }')
busy_ticks=$(($(ticks) - start_ticks))

mapfile -t recorded < <(sqlite3 "file:$store?mode=ro" \
  "SELECT CAST(substr(textPayload, 12) AS INTEGER) FROM ClipboardEntry WHERE textPayload LIKE 'bench copy %' ORDER BY capturedAt")
in_order=yes
for ((index = 1; index < ${#recorded[@]}; index++)); do
  ((recorded[index] > recorded[index - 1])) || in_order=no
done
captured=${#recorded[@]}
echo "== bench/clipboard copies ($binary)"
echo "copies: $count, $interval s apart, over $elapsed s"
echo "captured: $captured ($(awk -v c="$captured" -v n="$count" 'BEGIN { printf "%.1f", 100 * c / n }') %), in order: $in_order"
echo "CPU: $busy_ticks ticks busy, $idle_ticks idle over as long (1 tick = $((1000 / hertz)) ms)"
if ((captured > 0)); then
  awk -v b="$busy_ticks" -v i="$idle_ticks" -v c="$captured" -v hz="$hertz" \
    'BEGIN { printf "CPU per capture: %.2f ms\n", 1000 * (b - i) / hz / c }'
fi
