#!/usr/bin/env bash
# Builds the lean libraries the release folder ships instead of Debian's, each
# from Debian's own source package (apt-get source) with our options:
#   ffmpeg      libavformat, libavcodec, libavutil, libswscale: the AVI demuxer,
#               the file protocol and the decoders of the codecs release clips
#               use; no encoders, network, hardware acceleration or external
#               libraries. Same sonames and symbol versions as Debian's.
#   fluidsynth  libfluidsynth: synthesis with the PulseAudio and ALSA outputs
#               only (no SDL2, JACK, libsndfile, libinstpatch, readline, LADSPA).
#               Not shipped yet: the package mirror has not served Debian's
#               fluidsynth source (apt-get source ends in 404), so this build
#               has not run here.
#   icudata     libicudata.so.72: the data of Debian's icu source package cut
#               down to what Qt asks of ICU (scripts/icu-data-keep.txt) by
#               ICU's own tools of the same version (icupkg, genccode), with
#               Debian's soname, so Debian's libicuuc loads it. ICU's data
#               filter is no choice here: it works on the data's source text,
#               and Debian's icu source carries the data built.
# Each lands in ${XDG_CACHE_HOME:-$HOME/.cache}/vexn-installer/<name>-<source
# version>-<key of our options>, so every clone on this machine shares it; a
# folder is whole once its .built stamp is there, and then a run only checks
# the stamp. One build at a time (flock), so clones never build the same thing
# into the same folder.
#
#   scripts/build-release-deps.sh [ffmpeg|fluidsynth|icudata]...  (default: ffmpeg icudata,
#                                                                  the two the release ships)
#   scripts/build-release-deps.sh --prefix NAME                    prints NAME's folder
# Knobs: JOBS (default 2: the release build shares the machine), NICE (default 5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vexn-installer
jobs=${JOBS:-2}
nice=(nice -n "${NICE:-5}")

me=build-release-deps
. "$root/scripts/common.sh"
# A folder's name without the version's epoch: a colon cannot stand in a
# library search path.
folder() { local version=${2#*:}; echo "$cache/$1-$version-$3"; }

ffmpeg_version=$(source_version libavcodec-dev)
# The codecs of AVI clips in release packages: uncompressed, Microsoft RLE and
# Video 1, Cinepak, Indeo 3/4/5, Motion JPEG, Huffyuv, MPEG-4 part 2 and
# MS-MPEG-4, H.264; and the sound that rides with them.
ffmpeg_decoders=rawvideo,msrle,msvideo1,cinepak,indeo3,indeo4,indeo5,mjpeg,huffyuv,ffvhuff
ffmpeg_decoders+=,mpeg4,msmpeg4v1,msmpeg4v2,msmpeg4v3,h264
ffmpeg_decoders+=,pcm_u8,pcm_s16le,pcm_s24le,pcm_alaw,pcm_mulaw,adpcm_ms,adpcm_ima_wav,mp3
ffmpeg_options=(
    --disable-everything --disable-autodetect --disable-programs --disable-doc
    --disable-avdevice --disable-avfilter --disable-swresample --disable-postproc
    --disable-network --disable-debug --disable-static --enable-shared --enable-pic
    # No nasm on the machine: FFmpeg's inline assembly and C only.
    --disable-x86asm
    --enable-demuxer=avi --enable-protocol=file
    --enable-decoder=$ffmpeg_decoders
    --enable-parser=h264,mpeg4video,mpegaudio,mjpeg
)
ffmpeg_prefix=$(folder ffmpeg "$ffmpeg_version" "$(key "${ffmpeg_options[*]}")")

fluidsynth_version=$(source_version libfluidsynth-dev)
fluidsynth_options=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DLIB_SUFFIX=
    -Denable-pulseaudio=ON -Denable-alsa=ON
    -Denable-sdl2=OFF -Denable-jack=OFF -Denable-libsndfile=OFF -Denable-libinstpatch=OFF
    -Denable-readline=OFF -Denable-ladspa=OFF -Denable-pipewire=OFF -Denable-portaudio=OFF
    -Denable-oss=OFF -Denable-dbus=OFF -Denable-systemd=OFF -Denable-lash=OFF
    -Denable-midishare=OFF -Denable-network=OFF -Denable-ipv6=OFF -Denable-openmp=OFF
    -Denable-aufile=OFF
)
fluidsynth_prefix=$(folder fluidsynth "$fluidsynth_version" "$(key "${fluidsynth_options[*]}")")

icu_version=$(source_version libicu-dev)
icu_keep=$root/scripts/icu-data-keep.txt
icudata_prefix=$(folder icudata "$icu_version" "$(key "$(grep -v '^#' "$icu_keep")")")

if [ "${1:-}" = "--prefix" ]; then
    case ${2:?} in
        ffmpeg) echo "$ffmpeg_prefix" ;; fluidsynth) echo "$fluidsynth_prefix" ;; icudata) echo "$icudata_prefix" ;;
        *) echo "build-release-deps: no such library: $2" >&2; exit 64 ;;
    esac
    exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/.release-deps.lock"
flock 9

# Every build logs to its work folder and says how long it took.
finish() {  # finish <name> <prefix> <work> <start>
    touch "$2/.built"  # last, so a broken build is never taken for a whole one
    rm -rf "$3"
    echo "build-release-deps: $1 built in $((SECONDS - $4)) s: $2"
}

build_ffmpeg() {
    [ -f "$ffmpeg_prefix/.built" ] && return
    local work=$cache/work/ffmpeg start=$SECONDS src
    echo "build-release-deps: FFmpeg $ffmpeg_version, decoders and the AVI demuxer only"
    src=$(fetch ffmpeg "$ffmpeg_version" "$work/src")
    rm -rf "$work/build" "$ffmpeg_prefix"
    mkdir -p "$work/build"
    (cd "$work/build" && "$src/configure" --prefix="$ffmpeg_prefix" "${ffmpeg_options[@]}") \
        >"$work/configure.log" 2>&1 || { tail -n 30 "$work/configure.log"; die "FFmpeg's configure failed"; }
    "${nice[@]}" make -C "$work/build" -j "$jobs" >"$work/build.log" 2>&1 ||
        { grep -m 20 -A 5 'error' "$work/build.log" || tail -n 30 "$work/build.log"; die "FFmpeg's build failed"; }
    make -C "$work/build" install >"$work/install.log" 2>&1 || { tail -n 20 "$work/install.log"; die "install failed"; }
    strip --strip-unneeded "$ffmpeg_prefix"/lib/lib*.so.*.*
    finish FFmpeg "$ffmpeg_prefix" "$work" "$start"
}

build_fluidsynth() {
    [ -f "$fluidsynth_prefix/.built" ] && return
    local work=$cache/work/fluidsynth start=$SECONDS src
    echo "build-release-deps: FluidSynth $fluidsynth_version, synthesis with PulseAudio and ALSA output"
    src=$(fetch fluidsynth "$fluidsynth_version" "$work/src")
    rm -rf "$work/build" "$fluidsynth_prefix"
    cmake -S "$src" -B "$work/build" -G Ninja -Wno-dev -DCMAKE_INSTALL_PREFIX="$fluidsynth_prefix" \
        "${fluidsynth_options[@]}" >"$work/configure.log" 2>&1 ||
        { tail -n 30 "$work/configure.log"; die "FluidSynth's configure failed"; }
    "${nice[@]}" cmake --build "$work/build" -j "$jobs" --target libfluidsynth >"$work/build.log" 2>&1 ||
        { grep -m 20 -A 5 'error' "$work/build.log" || tail -n 30 "$work/build.log"; die "FluidSynth's build failed"; }
    mkdir -p "$fluidsynth_prefix/lib"
    cp -a "$work/build"/src/libfluidsynth.so* "$fluidsynth_prefix/lib/"
    strip --strip-unneeded "$fluidsynth_prefix"/lib/libfluidsynth.so.*.*
    # What the build found, so the choice can be read back.
    grep -E '^ +(Audio|MIDI|Audio / MIDI|Support|Controls|Samples|Misc|[A-Za-z ]+:)' "$work/configure.log" \
        >"$fluidsynth_prefix/features.txt" || true
    finish FluidSynth "$fluidsynth_prefix" "$work" "$start"
}

build_icudata() {
    [ -f "$icudata_prefix/.built" ] && return
    local work=$cache/work/icudata start=$SECONDS src major name item pattern keep
    echo "build-release-deps: ICU data $icu_version, root and English only"
    command -v icupkg >/dev/null && command -v genccode >/dev/null || die "icupkg is missing (icu-devtools)"
    src=$(fetch icu "$icu_version" "$work/src")
    major=${icu_version%%.*}
    name=icudt${major}l
    [ -f "$src/source/data/in/$name.dat" ] || die "no $name.dat in Debian's icu source"
    rm -rf "$work/in" "$work/out" "$icudata_prefix"
    mkdir -p "$work/in" "$work/out" "$icudata_prefix/lib"
    cp "$src/source/data/in/$name.dat" "$work/in/"
    icupkg -l "$work/in/$name.dat" >"$work/items"
    while read -r item; do
        keep=0
        while read -r pattern; do
            case $pattern in '' | '#'*) continue ;; esac
            # shellcheck disable=SC2254  # the line is a pattern
            case $item in $pattern) keep=1; break ;; esac
        done <"$icu_keep"
        [ $keep -eq 1 ] || echo "$item"
    done <"$work/items" >"$work/remove.txt"
    # A list file must end in .txt, or icupkg takes its name for an item.
    icupkg -r "$work/remove.txt" "$work/in/$name.dat" "$work/out/$name.dat" >"$work/icupkg.log" 2>&1 ||
        { cat "$work/icupkg.log"; die "icupkg refused the cut (an item kept needs one removed)"; }
    # The data as the symbol libicuuc looks for (icudt72_dat), in a library of
    # Debian's name.
    genccode -q -a gcc -e "icudt$major" -d "$work/out" "$work/out/$name.dat"
    cc -shared -nostdlib -Wl,-soname,libicudata.so.$major -Wl,-z,noexecstack \
        -o "$icudata_prefix/lib/libicudata.so.$major" "$work/out/${name}_dat.S"
    grep -vxFf "$work/remove.txt" "$work/items" >"$icudata_prefix/kept.txt"
    finish "ICU data" "$icudata_prefix" "$work" "$start"
}

for what in "${@:-ffmpeg icudata}"; do
    for w in $what; do
        case $w in
            ffmpeg) build_ffmpeg ;;
            fluidsynth) build_fluidsynth ;;
            icudata) build_icudata ;;
            *) echo "build-release-deps: no such library: $w" >&2; exit 64 ;;
        esac
    done
done
