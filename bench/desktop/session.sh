# Sourced by the scripts that time the real application: a private Xvfb with openbox, a private
# home, and everything started ended in reverse order on exit. Usage, after `set -euo pipefail`:
#   source bench/desktop/session.sh; require NAME PROGRAM...; start_desktop WxH; use_private_home
work=$(mktemp -d)
pids=()
cleanup() {
  exec 3>&- 2>/dev/null || true
  # The application first, then the clients, the window manager and the server.
  for ((index = ${#pids[@]} - 1; index >= 0; index--)); do
    kill "${pids[index]}" 2>/dev/null || true
    wait "${pids[index]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# require NAME PROGRAM...: stops with a message naming the first program that is missing.
require() {
  local name=$1 program
  shift
  for program in "$@"; do
    command -v "$program" >/dev/null || { echo "$name: $program is missing" >&2; exit 1; }
  done
}

start_desktop() {
  Xvfb -displayfd 1 -screen 0 "$1x24" -nolisten tcp >"$work/display" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.05; done
  export DISPLAY=":$(head -n1 "$work/display")"
  # No key bindings of the window manager's own: Alt+Tab is the application's.
  printf '<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard/></openbox_config>\n' >"$work/rc.xml"
  openbox --sm-disable --config-file "$work/rc.xml" &
  pids+=($!)
  sleep 1
}

use_private_home() {
  export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME/Lumenfly 7"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
}

# write_configuration [PREFERENCES]: a finished first run and one tab of six rows; PREFERENCES are
# further JSON members of the preferences, e.g. '"typeToSearch":true'.
write_configuration() {
  local rows="" type
  for type in applications windows clipboard dockItems recentItems recentApplications; do
    rows+="${rows:+,}{\"id\":\"$(tr a-f A-F </proc/sys/kernel/random/uuid)\",\"tileSize\":\"medium\",\"type\":\"$type\"}"
  done
  cat >"$XDG_DATA_HOME/Lumenfly 7/configuration.json" <<JSON
{"schemaVersion":7,"preferences":{"hasCompletedOnboarding":true${1:+,$1}},
 "tabs":[{"id":"$(tr a-f A-F </proc/sys/kernel/random/uuid)","rows":[$rows]}]}
JSON
}
