#!/usr/bin/env bash
# Installs the Debian packages Lumenfly builds, tests and runs with. Safe to run again:
# it asks apt only for what is missing, and refreshes the package lists only then.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qcoro-qt6-dev
  qt6-webengine-dev qt6-webchannel-dev qt6-translations-l10n
  # The web engine's own process, which widget pages run in.
  libqt6webenginecore6-bin
  libplist-dev nlohmann-json3-dev libsqlite3-dev libglib2.0-dev
  libxcb1-dev libxcb-ewmh-dev libxcb-composite0-dev libxcb-xinput-dev libxcb-xtest0-dev libxcb-keysyms1-dev
  libxcb-icccm4-dev libxcb-damage0-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-res0-dev libxcb-xfixes0-dev libxcb-render0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  zsh xvfb xauth openbox dbus-daemon desktop-file-utils xdg-utils adwaita-icon-theme
  # The terminal the real-desktop tests paste into.
  xterm
)
# `install-deps.sh fuzz` adds the compiler and runtime the libFuzzer targets need. `make asan` and
# `make tsan` use g++, which brings its sanitizer runtimes (libasan8, libubsan1, libtsan2) along.
if [[ "${1:-}" == "fuzz" ]]; then
  packages+=(clang-16 libclang-rt-16-dev)
fi
# `install-deps.sh bench` adds rofi, which bench/desktop times beside us on the same server; the
# product never uses it.
if [[ "${1:-}" == "bench" ]]; then
  packages+=(rofi)
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
