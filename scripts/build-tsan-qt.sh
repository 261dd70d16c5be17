#!/usr/bin/env bash
# Builds the Qt that `make tsan` runs against: Debian's own qtbase source, the version the system
# Qt is, built with -sanitize thread, so that ThreadSanitizer sees Qt's locks, atomics and hand-offs
# instead of guessing at them. Only the modules Lumenfly links are built. Built once into PREFIX
# (the first argument) and reused while its stamp says the same version and options.
#
# glib is left out: Qt then turns its own event loop, whose locks are instrumented, where glib's
# GMutex waits on a futex ThreadSanitizer cannot see. Nothing of ours needs Qt to turn a
# GMainContext: GSettings is read once, and gio starts programs and talks D-Bus on its own.
#
# The archive has no qtsvg source to build, so the system's libQt6Svg and its plugins are linked
# into PREFIX: same version and ABI, uninstrumented, and single-threaded in what we ask of them.
set -euo pipefail

prefix=$(realpath -m "${1:?usage: build-tsan-qt.sh PREFIX}")
version=6.4.2+dfsg-10
multiarch=$(gcc -print-multiarch)
stamp="$prefix/.lumenfly-tsan-qt"
# Patches to Qt's source, each with its reason on its first line; their contents are in the stamp.
patches=("$(dirname "$(realpath "$0")")"/../tools/tsan/qt-*.patch)
options="qtbase $version -sanitize thread -no-glib -no-opengl gcc $(gcc -dumpversion)"
options+=" patches $(cat "${patches[@]}" | sha256sum | cut -c1-16)"

# The system's parts of Qt that are not built here, made again on every run so that a prefix built
# before one was added gets it too.
system_lib="/usr/lib/$multiarch"
link_system_parts() {
  for file in "$system_lib"/libQt6Svg.so* "$system_lib"/libQt6SvgWidgets.so*; do
    ln -sf "$file" "$prefix/lib/$multiarch/"
  done
  # Copied, not linked: CMake files that find themselves under /usr point the build at /usr's headers.
  for folder in Qt6Svg Qt6SvgWidgets; do
    cp -r "$system_lib/cmake/$folder" "$prefix/lib/$multiarch/cmake/"
  done
  ln -sfn "/usr/include/$multiarch/qt6/QtSvg" "$prefix/include/$multiarch/qt6/QtSvg"
  ln -sfn "/usr/include/$multiarch/qt6/QtSvgWidgets" "$prefix/include/$multiarch/qt6/QtSvgWidgets"
  for plugin in imageformats/libqsvg.so iconengines/libqsvgicon.so; do
    mkdir -p "$prefix/lib/$multiarch/qt6/plugins/$(dirname "$plugin")"
    ln -sf "$system_lib/qt6/plugins/$plugin" "$prefix/lib/$multiarch/qt6/plugins/$plugin"
  done
  # Qt's own translations (qt6-translations-l10n), looked up under the prefix.
  ln -sfn /usr/share/qt6/translations "$prefix/translations"
}

if [[ -f "$stamp" && "$(cat "$stamp")" == "$options" ]]; then
  link_system_parts
  exit 0
fi

# Debian's build dependencies of qtbase that Core, Gui, Widgets, DBus, Network and the xcb platform
# plugin use, and dpkg-dev to unpack the source.
packages=(
  dpkg-dev cmake ninja-build pkg-config perl
  libatspi2.0-dev libb2-dev libdbus-1-dev libdouble-conversion-dev libfontconfig-dev libfreetype-dev
  libharfbuzz-dev libicu-dev libjpeg-dev libpcre2-dev libpng-dev libssl-dev
  libzstd-dev zlib1g-dev libudev-dev libmd4c-dev libmd4c-html0-dev libbrotli-dev
  libx11-dev libx11-xcb-dev libxcb1-dev libxcb-icccm4-dev libxcb-image0-dev libxcb-keysyms1-dev
  libxcb-randr0-dev libxcb-render-util0-dev libxcb-render0-dev libxcb-shape0-dev libxcb-shm0-dev
  libxcb-sync-dev libxcb-util-dev libxcb-xfixes0-dev libxcb-xinerama0-dev libxcb-xinput-dev
  libxcb-xkb-dev libxext-dev libxfixes-dev libxi-dev libxkbcommon-dev libxkbcommon-x11-dev libxrender-dev
  qt6-svg-dev
)
missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
if ((${#missing[@]} > 0)); then
  echo "build-tsan-qt: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

work="$prefix-work"
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial"

# The source list, package lists and downloads stay in $work: the machine's apt setup is untouched.
# apt checks the downloaded files against the archive's signed checksums.
echo "deb-src http://deb.debian.org/debian bookworm main" >"$work/apt/sources.list"
apt_options=(
  -o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o APT::Sandbox::User="$(id -un)"
)
apt-get "${apt_options[@]}" update -q
(cd "$work" && apt-get "${apt_options[@]}" source -q "qt6-base=$version")
source_dir=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
for patch in "${patches[@]}"; do
  patch -p1 -s -d "$source_dir" <"$patch"
done

# The install layout is Debian's, so that the system qtsvg's CMake files find their way around it.
mkdir -p "$work/build"
cd "$work/build"
nice "$source_dir/configure" -prefix "$prefix" -release -sanitize thread -nomake examples -nomake tests \
  -- -DCMAKE_C_FLAGS_RELEASE="-O1 -g1" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1" \
  -DINSTALL_LIBDIR="lib/$multiarch" -DINSTALL_INCLUDEDIR="include/$multiarch/qt6" \
  -DINSTALL_ARCHDATADIR="lib/$multiarch/qt6" -DINSTALL_PLUGINDIR="lib/$multiarch/qt6/plugins" \
  -DINSTALL_MKSPECSDIR="lib/$multiarch/qt6/mkspecs" -DINSTALL_HOSTDATADIR="lib/$multiarch/qt6" \
  -DFEATURE_glib=OFF -DFEATURE_gtk=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_cups=OFF \
  -DFEATURE_libproxy=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF \
  -DFEATURE_testlib=OFF -DFEATURE_xml=OFF -DFEATURE_eglfs=OFF -DFEATURE_linuxfb=OFF -DFEATURE_vnc=OFF \
  -DFEATURE_libinput=OFF -DFEATURE_evdev=OFF -DFEATURE_tslib=OFF -DFEATURE_mtdev=OFF \
  -DFEATURE_mimetype_database=OFF -DFEATURE_dbus_linked=ON -DFEATURE_icu=ON -DFEATURE_xcb=ON \
  -DFEATURE_system_pcre2=ON -DFEATURE_system_zlib=ON -DFEATURE_system_png=ON -DFEATURE_system_jpeg=ON \
  -DFEATURE_system_freetype=ON -DFEATURE_system_harfbuzz=ON -DFEATURE_system_doubleconversion=ON \
  -DFEATURE_system_libb2=ON
nice cmake --build . --parallel "${QT_TSAN_JOBS:-6}"
cmake --install . >/dev/null
link_system_parts

rm -rf "$work"
echo "$options" >"$stamp"
