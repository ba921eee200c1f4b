#!/usr/bin/env bash
# Builds what the Windows build links with, from Debian's own source packages,
# with Debian's MinGW-w64 cross compiler:
#   qt     Qt 6 (Core, Gui, Widgets, the Windows platform plugin), static
#   unrar  the UnRAR library as unrar.dll, with the change our Linux build carries
#   gtest  GoogleTest and GoogleMock, static
# Each lands in a folder of the cache named after the source version and a
# key of our options, so every clone on this machine shares it and a second
# run is quick. Prints nothing but a line per build when something is built.
#
#   scripts/build-windows-deps.sh [qt|unrar|gtest]...   (default: all three)
#   scripts/build-windows-deps.sh --prefix NAME          prints NAME's folder
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vexn-installer/windows
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

me=build-windows-deps
. "$root/scripts/common.sh"

# Where each build goes: version and options in the name.
qt_version=$(source_version qt6-base-dev)
qt_options=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=OFF
    -DFEATURE_accessibility=ON
    # Debian's source lacks wintab.h; the platform plugin needs OpenGL (loaded on demand).
    -DFEATURE_tabletevent=OFF -DFEATURE_opengl_dynamic=ON -DFEATURE_direct2d=OFF -DFEATURE_vulkan=OFF
    # Fonts come through GDI: without Direct2D, Qt Gui has no DirectWrite font
    # engine, and the platform plugin would still name its font database.
    -DFEATURE_directwrite=OFF -DFEATURE_directwrite3=OFF
    # Not used by the program, left out to shorten the build: the pictures are
    # PNG (built into Qt Gui; the image-format plug-ins are not linked anyway),
    # no animated images, no session management, no rich-text import or
    # export, no PDF.
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_movie=OFF
    -DFEATURE_sessionmanager=OFF -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF
    -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
    # Widgets the program never shows, the graphics view the largest of them.
    -DFEATURE_graphicsview=OFF -DFEATURE_mdiarea=OFF -DFEATURE_calendarwidget=OFF
    -DFEATURE_datetimeedit=OFF -DFEATURE_colordialog=OFF -DFEATURE_fontdialog=OFF
    -DFEATURE_wizard=OFF -DFEATURE_columnview=OFF -DFEATURE_undoview=OFF
    -DFEATURE_lcdnumber=OFF -DFEATURE_dial=OFF -DFEATURE_splashscreen=OFF -DFEATURE_toolbox=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_zstd=OFF -DFEATURE_openssl=OFF
)
qt_prefix=$cache/qt6-$qt_version-$(key "${qt_options[*]}" "$(cat "$toolchain")")
unrar_version=$(source_version libunrar5)
unrar_prefix=$cache/unrar-$unrar_version-$(key "$(cat "$root/scripts/build-unrar.sh")")
gtest_version=$(source_version libgtest-dev)
gtest_prefix=$cache/gtest-$gtest_version-$(key "$(cat "$toolchain")")

if [ "${1:-}" = "--prefix" ]; then
    case ${2:?} in
        qt) echo "$qt_prefix" ;; unrar) echo "$unrar_prefix" ;; gtest) echo "$gtest_prefix" ;;
        *) echo "build-windows-deps: no such dependency: $2" >&2; exit 64 ;;
    esac
    exit 0
fi

# One build at a time per cache: a second clone's run waits for the first
# instead of building the same thing into the same folders.
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9

build_qt() {
    [ -f "$qt_prefix/.built" ] && return
    local work=$cache/work/qt6-base start=$SECONDS
    echo "build-windows-deps: Qt $qt_version for Windows (takes a while on a new machine)"
    local src; src=$(fetch qt6-base "$qt_version" "$work/src")
    rm -rf "$work/build" "$qt_prefix"
    cmake -S "$src" -B "$work/build" -G Ninja -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        "${qt_options[@]}" >"$work/configure.log" 2>&1 ||
        { tail -n 40 "$work/configure.log"; exit 1; }
    cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 ||
        { grep -m 20 -B 2 -A 10 'error' "$work/build.log" || tail -n 40 "$work/build.log"; exit 1; }
    cmake --install "$work/build" >/dev/null
    touch "$qt_prefix/.built"  # last, so a broken build is never taken for a whole one
    rm -rf "$work"
    echo "build-windows-deps: Qt built in $(( (SECONDS - start) / 60 )) min"
}

build_unrar() {
    bash "$root/scripts/build-unrar.sh" --windows "$unrar_prefix" "$cache/work/unrar"
}

build_gtest() {
    [ -f "$gtest_prefix/.built" ] && return
    local work=$cache/work/googletest
    echo "build-windows-deps: GoogleTest $gtest_version for Windows"
    local src; src=$(fetch googletest "$gtest_version" "$work/src")
    rm -rf "$work/build" "$gtest_prefix"
    cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -DBUILD_SHARED_LIBS=OFF \
        -Dgtest_disable_pthreads=OFF >"$work/configure.log" 2>&1 || { tail -n 30 "$work/configure.log"; exit 1; }
    cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log"; exit 1; }
    cmake --install "$work/build" >/dev/null
    touch "$gtest_prefix/.built"
    rm -rf "$work"
}

for what in "${@:-qt unrar gtest}"; do
    for w in $what; do
        case $w in
            qt) build_qt ;;
            unrar) build_unrar ;;
            gtest) build_gtest ;;
            *) echo "build-windows-deps: no such dependency: $w" >&2; exit 64 ;;
        esac
    done
done
