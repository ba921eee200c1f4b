#!/usr/bin/env bash
# Assembles a release folder that runs on a bare Debian 12 system: install.ini
# and the files it names, setup, our UnRAR build with its licence, the fonts
# the windows draw with (DejaVu, with a fontconfig setup), and every
# shared library setup needs that such a system lacks, in lib/ (found with ldd
# on setup and on the Qt plugins it uses), loaded through an RPATH of
# $ORIGIN/lib.
#
#   scripts/make-release-folder.sh --setup FILE --ini FILE --ini-value TOOL --unrar DIR OUTDIR
#       TOOL: ini_value (tools/ini_value.cpp), which reads install.ini as
#       setup reads it
#       [--soundfont FILE]   a General MIDI SoundFont to put beside setup
#       [--cut-soundfont TOOL]  put it there cut to the presets and keys the
#                            release's tune plays, by TOOL (soundfont_cut,
#                            tools/SoundFontCut.h), as NAME-cut.sf2
#       [--lib DIR]...       a folder of our lean builds of libraries
#                            (scripts/build-release-deps.sh): a library found
#                            there is shipped instead of the system's of the
#                            same name, and what it needs is looked up from it
#       [--table FILE]       writes the table of shipped libraries (markdown)
#       [--readme FILE]      puts that table into FILE between its
#                            release-libraries markers
#       [--goal MB]          says the size the folder should stay under (the demo's)
#       [--base-root DIR]    a minimal Debian 12 root: a library is left out
#                            exactly when that root has it. Without one, the
#                            libraries of Debian's required and essential
#                            packages are left out (what debootstrap's minbase
#                            installs).
# OUTDIR is emptied first.
set -euo pipefail

me=make-release-folder
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

goal="" setup="" ini="" ini_value="" unrar="" out="" soundfont="" cutter="" base_root="" table="" readme=""
lean_dirs=()
while [ $# -gt 0 ]; do
    case $1 in
        --setup) setup=$2; shift 2 ;;
        --ini) ini=$2; shift 2 ;;
        --ini-value) ini_value=$2; shift 2 ;;
        --unrar) unrar=$2; shift 2 ;;
        --soundfont) soundfont=$2; shift 2 ;;
        --cut-soundfont) cutter=$2; shift 2 ;;
        --base-root) base_root=$2; shift 2 ;;
        --lib) lean_dirs+=("$(cd "$2" && pwd)"); shift 2 ;;
        --table) table=$2; shift 2 ;;
        --readme) readme=$2; shift 2 ;;
        --goal) goal=$2; shift 2 ;;
        -*) die "unknown option $1" ;;
        *) [ -z "$out" ] || die "one OUTDIR only"; out=$1; shift ;;
    esac
done
[ -n "$setup" ] && [ -n "$ini" ] && [ -n "$ini_value" ] && [ -n "$unrar" ] && [ -n "$out" ] ||
    die "usage: make-release-folder.sh --setup FILE --ini FILE --ini-value TOOL --unrar DIR OUTDIR [--soundfont FILE] [--base-root DIR]"
[ -f "$setup" ] || die "no setup program at $setup"
[ -f "$ini" ] || die "no install.ini at $ini"
[ -x "$ini_value" ] || die "no ini_value at $ini_value (cmake --build build --target ini_value)"
[ -f "$unrar/libunrar.so" ] || die "no libunrar.so in $unrar (scripts/build-unrar.sh makes it)"
for tool in ldd patchelf strip readelf dpkg-query; do
    command -v $tool >/dev/null || die "$tool is missing (bash scripts/install-deps.sh)"
done

qt_plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || qmake6 -query QT_INSTALL_PLUGINS)
[ -d "$qt_plugins" ] || die "Qt's plugin folder not found"
# The plugins setup uses: the X11 and Wayland platforms for people (on
# Wayland with the xdg shell every desktop speaks and the decorations Qt
# draws itself where the compositor draws none), offscreen for checks and
# tests, and SVG for the window icon (the only picture the program reads; the
# glyphs are drawn by QtSvg itself). The GL integrations are left out: no
# window uses OpenGL, and Wayland windows are shared-memory buffers.
plugins=(platforms/libqxcb.so platforms/libqwayland-generic.so platforms/libqoffscreen.so
    wayland-shell-integration/libxdg-shell.so wayland-decoration-client/libbradient.so
    imageformats/libqsvg.so iconengines/libqsvgicon.so)

rm -rf "$out"
mkdir -p "$out/lib/plugins"
out=$(cd "$out" && pwd)
release=$(cd "$(dirname "$ini")" && pwd)

# --- install.ini and the files it names ------------------------------------
# Read as the program reads them; backslashes separate folders there too.
cp "$ini" "$out/install.ini"
files=$(bash "$(dirname "$0")/release-files.sh" "$ini_value" "$ini") || die "install.ini names a file that is not there"
while IFS=$'\t' read -r _ name; do
    mkdir -p "$out/$(dirname "$name")"
    cp "$release/$name" "$out/$name"
done <<<"$files"

# --- the program and our UnRAR build ---------------------------------------
install -m 0755 "$setup" "$out/setup"
strip --strip-unneeded "$out/setup"
# DT_RPATH rather than DT_RUNPATH: it also serves the libraries' own
# dependencies and the plugins that Qt opens.
patchelf --force-rpath --set-rpath '$ORIGIN/lib' "$out/setup"
install -m 0644 "$unrar/libunrar.so" "$out/libunrar.so"
install -m 0644 "$unrar/libunrar-license.txt" "$out/libunrar-license.txt"
if [ -n "$soundfont" ]; then
    [ -f "$soundfont" ] || die "no SoundFont at $soundfont"
    font=$(readlink -f "$soundfont")
    tune=$("$ini_value" "$ini" install sMidiFile)
    tune=${tune//\\//}
    if [ -n "$cutter" ] && [ -n "$tune" ]; then
        # The tune is the only thing the release plays: the font it ships
        # holds its presets, and of them the keys it strikes, nothing else.
        [ -x "$cutter" ] || die "no SoundFont cutter at $cutter"
        cut=$out/$(basename "$soundfont" .sf2)-cut.sf2
        "$cutter" "$release/$tune" "$font" "$cut"
        chmod 0644 "$cut"
    else
        install -m 0644 "$font" "$out/$(basename "$soundfont")"
    fi
    # The font's terms travel with it (TimGM6mb is GPL-2): its Debian
    # copyright file, what was changed, and the licence text it names.
    package=$(dpkg -S "$font" 2>/dev/null | head -n 1 | cut -d: -f1)
    notice=$out/$(basename "$soundfont" .sf2)-license.txt
    {
        if [ -n "$package" ]; then
            echo "$(basename "$font") comes from Debian's package $package," \
                "version $(dpkg-query -W -f='${Version}' "$package")."
        else
            echo "$(basename "$font") is the SoundFont given to the release script."
        fi
        if [ -n "$cutter" ] && [ -n "$tune" ]; then
            echo "$(basename "$cut") is that font cut by the installer's soundfont_cut tool to the"
            echo "presets and keys that $tune plays; nothing else in it was changed."
        fi
        echo
        if [ -n "$package" ] && [ -f "/usr/share/doc/$package/copyright" ]; then
            cat "/usr/share/doc/$package/copyright"
            for licence in $(sed -n 's/^License: *//p' "/usr/share/doc/$package/copyright" | sort -u); do
                [ -f "/usr/share/common-licenses/$licence" ] || continue
                printf '\n%s\n\n' "----- /usr/share/common-licenses/$licence -----"
                cat "/usr/share/common-licenses/$licence"
            done
        fi
    } >"$notice"
    chmod 0644 "$notice"
fi
for p in "${plugins[@]}"; do
    [ -f "$qt_plugins/$p" ] || die "Qt plugin $p is missing (qt6-qpa-plugins, qt6-wayland, libqt6svg6)"
    mkdir -p "$out/lib/plugins/$(dirname "$p")"
    install -m 0644 "$qt_plugins/$p" "$out/lib/plugins/$p"
done
cat >"$out/qt.conf" <<'CONF'
[Paths]
Prefix=.
Plugins=lib/plugins
CONF

# --- the fonts the windows draw with ----------------------------------------
# A bare system has no font and no fontconfig setup: every letter would be an
# empty box. setup points fontconfig at fonts/fonts.conf (FONTCONFIG_FILE,
# unless the user set one), which takes in the system's setup where there is
# one and adds these fonts. The text viewer needs DejaVu Sans Mono to line up
# text art. DejaVu draws the Latin, Greek, Cyrillic, Hebrew and Arabic
# letters; for any other letter the release shows, Debian's Noto font of its
# script comes along, cut to the letters used (scripts/release-fonts.py).
font_dir=/usr/share/fonts/truetype/dejavu
mkdir -p "$out/fonts"
dejavu=()
for font in DejaVuSans.ttf DejaVuSans-Bold.ttf DejaVuSansMono.ttf; do
    [ -f "$font_dir/$font" ] || die "$font_dir/$font is missing (package fonts-dejavu-core)"
    install -m 0644 "$font_dir/$font" "$out/fonts/$font"
    dejavu+=(--have "$font_dir/$font")
done
{
    echo "The DejaVu fonts in this folder come from Debian's package fonts-dejavu-core," \
        "version $(dpkg-query -W -f='${Version}' fonts-dejavu-core), unchanged."
    echo
    cat /usr/share/doc/fonts-dejavu-core/copyright
} >"$out/fonts/dejavu-license.txt"

# What the release shows: install.ini's texts and values, the info text and
# the description as the viewer reads them, the archive's names.
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import fontTools' 2>/dev/null ||
    die "fontTools is missing (package python3-fonttools)"
for package in fonts-noto-core fonts-noto-cjk; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || die "$package is missing (bash scripts/install-deps.sh)"
done
shown=$(mktemp -d)
{
    for key in sTitle sInstallDir sScrollText sRarFile sDizFile sNfoFile sMidiFile sAviFile; do
        "$ini_value" "$ini" install "$key"; echo
    done
    for i in 0 1 2 3; do "$ini_value" "$ini" Notes "sLine$i"; echo; done
} >"$shown/ini.txt"
viewed=()
for key in sNfoFile sDizFile; do
    text=$("$ini_value" "$ini" install "$key"); text=${text//\\//}
    [ -z "$text" ] || [ ! -f "$release/$text" ] || viewed+=(--viewed "$release/$text")
done
archive=$("$ini_value" "$ini" install sRarFile); archive=${archive//\\//}
: >"$shown/names.txt"
if [ -n "$archive" ] && [ -f "$release/$archive" ]; then
    command -v unrar >/dev/null || die "unrar is missing (package unrar); it lists the archive's names"
    # Every volume of a set (-v), the names in UTF-8 whatever the locale.
    LC_ALL=C.UTF-8 unrar lb -v -p- "$release/$archive" >"$shown/names.txt" 2>/dev/null ||
        echo "make-release-folder: the names in $archive could not be listed (encrypted headers?); no fonts are added for them" >&2
fi
/usr/bin/python3 "$(dirname "$0")/release-fonts.py" --out "$out/fonts" "${dejavu[@]}" --fallback \
    --text "$shown/ini.txt" --text "$shown/names.txt" ${viewed[@]+"${viewed[@]}"} >"$shown/cut" ||
    { rm -rf "$shown"; die "the release shows characters that no shipped font draws (above)"; }
cut_fonts=$(cat "$shown/cut")
rm -rf "$shown"
if ls "$out"/fonts/*-cut.* >/dev/null 2>&1; then
    {
        echo "The Noto fonts in this folder come from Debian's packages fonts-noto-core" \
            "(version $(dpkg-query -W -f='${Version}' fonts-noto-core)) and fonts-noto-cjk" \
            "(version $(dpkg-query -W -f='${Version}' fonts-noto-cjk)), cut by fontTools' subsetter"
        echo "to the characters this release shows and a few that a person may type. Nothing else in them was changed."
        echo
        echo "----- fonts-noto-core -----"
        cat /usr/share/doc/fonts-noto-core/copyright
        echo
        echo "----- fonts-noto-cjk -----"
        cat /usr/share/doc/fonts-noto-cjk/copyright
    } >"$out/fonts/noto-license.txt"
    while IFS=$'\t' read -r file count size; do
        echo "make-release-folder: fonts/$file: $count characters of the release, $(( (size + 512) / 1024 )) kB"
    done <<<"$cut_fonts"
fi
cat >"$out/fonts/fonts.conf" <<'CONF'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<!-- The installer's fonts, found whether or not the system has fonts. -->
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <dir prefix="relative">.</dir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <alias binding="same">
    <family>sans-serif</family>
    <default><family>DejaVu Sans</family></default>
  </alias>
  <alias binding="same">
    <family>monospace</family>
    <default><family>DejaVu Sans Mono</family></default>
  </alias>
</fontconfig>
CONF

# --- a note for the person who downloads it ----------------------------------
bash "$(dirname "$0")/release-readme.sh" --linux "$ini_value" "$ini" "$out" >/dev/null

# --- the libraries a bare system lacks -------------------------------------
# Every library that setup or a plugin resolves to, by ldd; with our lean
# builds first in the search path, so that what they need (and no longer
# need) is what counts.
lean_path=$(IFS=:; echo "${lean_dirs[*]}")
ldd() { LD_LIBRARY_PATH=$lean_path${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} command ldd "$@"; }
declare -A lib_path=()
scan() {
    local obj=$1 line name path
    while read -r line; do
        case $line in
            *"=> not found"*) die "$obj needs ${line%% *}, which is not installed here" ;;
            *"=> /"*) name=${line%% *}; path=${line#*=> }; path=${path%% (*} ;;
            *) continue ;;
        esac
        lib_path[$name]=$path
    done < <(ldd "$obj")
}
scan "$setup"
for p in "${plugins[@]}"; do scan "$qt_plugins/$p"; done
[ ${#lib_path[@]} -gt 0 ] || die "no library found; is $setup dynamically linked?"

# What debootstrap's minbase installs: the required and essential packages,
# apt, and what they depend on (the first of each set of alternatives).
base_packages() {
    dpkg-query -W -f='${Package}\t${Priority}\t${Essential}\t${Pre-Depends}, ${Depends}\n' | awk -F'\t' '
        { deps[$1] = $4; if ($2 == "required" || $3 == "yes" || $1 == "apt") queue[++n] = $1 }
        END {
            for (i = 1; i <= n; i++) {
                p = queue[i]; if (p in base) continue; base[p] = 1; print p
                m = split(deps[p], alts, ",")
                for (j = 1; j <= m; j++) {
                    d = alts[j]; sub(/\|.*/, "", d); sub(/\(.*/, "", d); sub(/:.*/, "", d); gsub(/[ \t]/, "", d)
                    if (d != "" && (d in deps) && !(d in base)) queue[++n] = d
                }
            }
        }'
}
declare -A on_base=()
if [ -n "$base_root" ]; then
    [ -d "$base_root/usr/lib" ] || die "$base_root is no system root"
    for name in "${!lib_path[@]}"; do
        for dir in /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu /lib64 /usr/lib64 /lib /usr/lib; do
            if [ -e "$base_root$dir/$name" ]; then on_base[$name]=1; break; fi
        done
    done
else
    declare -A in_base=()
    while read -r pkg; do in_base[$pkg]=1; done < <(base_packages)
    # One query for all: which package holds each library.
    patterns=()
    for name in "${!lib_path[@]}"; do patterns+=("*/$name"); done
    while IFS= read -r line; do
        pkg=${line%%:*}
        name=${line##*/}
        [ -n "${lib_path[$name]+x}" ] && [ -n "${in_base[$pkg]+x}" ] && on_base[$name]=1
    done < <(dpkg-query -S "${patterns[@]}" 2>/dev/null || true)
fi

shipped=()
left_out=()
for name in "${!lib_path[@]}"; do
    if [ -n "${on_base[$name]+x}" ]; then
        left_out+=("$name")
    else
        install -m 0644 "$(readlink -f "${lib_path[$name]}")" "$out/lib/$name"
        shipped+=("$name")
    fi
done
# Each lean build must be the one shipped, or the folder is not what we
# measured.
for dir in "${lean_dirs[@]}"; do
    for f in "$dir"/*.so.*; do
        name=$(basename "$f")
        [ -n "${lib_path[$name]+x}" ] || continue
        [ "$(readlink -f "${lib_path[$name]}")" = "$(readlink -f "$f")" ] ||
            die "$name resolved to ${lib_path[$name]}, not to our build in $dir"
    done
done

# Debian's libraries carry no debug information, but strip what is left; a
# library with its own DT_RUNPATH would not see setup's RPATH, so it gets one
# of its own.
for f in "$out"/lib/*.so* "$out"/lib/plugins/*/*.so; do
    strip --strip-unneeded "$f" 2>/dev/null || true
    if readelf -d "$f" | grep -q RUNPATH; then
        case $f in
            */plugins/*) patchelf --set-rpath '$ORIGIN/../../' "$f" ;;
            *) patchelf --set-rpath '$ORIGIN' "$f" ;;
        esac
    fi
done

# Nothing twice: two files of the same content would be one library
# copied under two names.
dupes=$(find "$out/lib" "$out/fonts" -type f -size +4k -exec sha256sum {} + | sort | uniq -w 64 -D | cut -c67-)
[ -z "$dupes" ] || die "the same content twice:"$'\n'"$dupes"

printf '%s\n' "${shipped[@]}" | sort >"$out/lib/SHIPPED"
printf '%s\n' "${left_out[@]}" | sort >"$out/lib/FROM-SYSTEM"

# --- why each library is there ---------------------------------------------
# Named for the part of the program it serves; any other is there because a
# shipped object needs it, and the table says which.
purpose() {
    case $1 in
        libQt6Core.*) echo "Qt: the program's core (strings, files, events)" ;;
        libQt6Gui.*) echo "Qt: drawing, fonts, pictures" ;;
        libQt6Widgets.*) echo "Qt: the windows and controls" ;;
        libQt6Svg.*) echo "Qt: the SVG glyphs and icon" ;;
        libQt6XcbQpa.*) echo "Qt: the X11 platform" ;;
        libQt6WaylandClient.*) echo "Qt: the Wayland platform" ;;
        libQt6DBus.*) echo "Qt: desktop services (accessibility, input methods)" ;;
        libicudata.*) echo "ICU's data for Qt Core: root and English only (our cut)" ;;
        libicu*) echo "ICU: collation, converters, time zones for Qt Core" ;;
        libavformat.*) echo "FFmpeg: reads the AVI clip" ;;
        libavcodec.*) echo "FFmpeg: decodes the clip's frames" ;;
        libavutil.*) echo "FFmpeg: shared helpers" ;;
        libswscale.*) echo "FFmpeg: turns frames into RGB pictures" ;;
        libfluidsynth.*) echo "FluidSynth: plays the tune" ;;
        libpulse*) echo "PulseAudio (or PipeWire's Pulse server) output for the tune" ;;
        libasound.*) echo "ALSA output for the tune" ;;
        *) return 1 ;;
    esac
}
declare -A needed_by=()
for obj in "$out/setup" "$out"/lib/*.so* "$out"/lib/plugins/*/*.so; do
    by=${obj#"$out"/}; by=${by#lib/plugins/}; by=${by#lib/}
    while read -r name; do
        [ -f "$out/lib/$name" ] || continue
        case " ${needed_by[$name]:-} " in *" $by "*) ;; *) needed_by[$name]="${needed_by[$name]:-} $by" ;; esac
    done < <(readelf -d "$obj" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done
make_table() {
    local name why build
    echo "| library | size (kB) | why it is there |"
    echo "|---|---:|---|"
    for name in $(printf '%s\n' "${shipped[@]}" | sort); do
        build=""
        for dir in "${lean_dirs[@]}"; do [ -e "$dir/$name" ] && build=" (our lean build)"; done
        why=$(purpose "$name") || why="needed by$(tr ' ' '\n' <<<"${needed_by[$name]:-}" | sed '/^$/d' | head -n 3 |
            sed 's/^/ /' | paste -sd, -)"
        echo "| \`$name\` | $(( ($(stat -c %s "$out/lib/$name") + 512) / 1024 )) | $why$build |"
    done
    local plugin_kb=$(( ($(du -sb "$out/lib/plugins" | cut -f1) + 512) / 1024 ))
    echo "| Qt plugins: $(cd "$out/lib/plugins" && ls */*.so | sed 's|.*/lib||; s|\.so$||' | paste -sd' ') | $plugin_kb | the platforms, the window icon |"
    echo "| all of \`lib/\` | $(( ($(du -sb "$out/lib" | cut -f1) + 512) / 1024 )) | |"
}
if [ -n "$table" ]; then make_table >"$table"; fi
if [ -n "$readme" ]; then
    begin='<!-- release-libraries:begin -->' end='<!-- release-libraries:end -->'
    grep -qxF "$begin" "$readme" && grep -qxF "$end" "$readme" || die "$readme has no $begin ... $end lines"
    make_table >"$out.table"
    awk -v begin="$begin" -v end="$end" -v table="$out.table" '
        $0 == begin { print; while ((getline line < table) > 0) print line; skip = 1; next }
        $0 == end { skip = 0 }
        !skip' "$readme" >"$readme.new" && mv "$readme.new" "$readme"
    rm -f "$out.table"
fi

mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1000000 }'; }
echo "make-release-folder: $out: ${#shipped[@]} libraries shipped, ${#left_out[@]} left to the system;" \
    "$(mb "$(du -sb "$out" | cut -f1)") in all${goal:+ (goal: $goal MB at most)}"
