#!/usr/bin/env bash
# Runs the release build of lumenfly on a private Xvfb with openbox, on a tab of 6 rows, and has
# desktop-driver measure it from outside. Usage: bench/desktop/run.sh <release build folder>
set -euo pipefail

build=$(realpath "${1:?usage: run.sh <release build folder>}")
binary="$build/src/app/lumenfly"
driver="$build/bench/desktop-driver"
for program in Xvfb openbox "$binary" "$driver"; do
  command -v "$program" >/dev/null || { echo "bench/desktop: $program is missing" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  # The application first, then the window manager, then the server.
  for ((index = ${#pids[@]} - 1; index >= 0; index--)); do
    kill "${pids[index]}" 2>/dev/null || true
    wait "${pids[index]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp >"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"

# No key bindings of the window manager's own: Alt+Tab is the application's.
printf '<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard/></openbox_config>\n' >"$work/rc.xml"
openbox --sm-disable --config-file "$work/rc.xml" &
pids+=($!)
sleep 1

export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME/Lumenfly 7"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
rows=""
for type in applications windows clipboard dockItems recentItems recentApplications; do
  rows+="${rows:+,}{\"id\":\"$(cat /proc/sys/kernel/random/uuid | tr a-f A-F)\",\"tileSize\":\"medium\",\"type\":\"$type\"}"
done
cat >"$XDG_DATA_HOME/Lumenfly 7/configuration.json" <<JSON
{"schemaVersion":7,"preferences":{"hasCompletedOnboarding":true},
 "tabs":[{"id":"$(cat /proc/sys/kernel/random/uuid | tr a-f A-F)","rows":[$rows]}]}
JSON

QT_QPA_PLATFORM=xcb "$binary" 2>"$work/lumenfly.log" &
lumenfly=$!
pids+=($lumenfly)
echo "== bench/desktop (Xvfb $DISPLAY, openbox, lumenfly pid $lumenfly)"
if ! "$driver" "$lumenfly"; then
  echo "bench/desktop: the measurement failed; lumenfly said:" >&2
  cat "$work/lumenfly.log" >&2
  exit 1
fi
rows=$(grep -o '"type" *: *"[A-Za-z]*"' "$XDG_DATA_HOME/Lumenfly 7/configuration.json" | wc -l)
echo "rows on the measured tab: $rows"
