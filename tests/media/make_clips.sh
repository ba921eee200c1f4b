#!/usr/bin/env bash
# Makes the clips of the media suite with the ffmpeg command, for a test
# program that cannot run it (the Windows one under Wine): the ffmpeg
# pattern, 64x48, 5 frames, in each video codec ffmpeg can write that Video
# for Windows decodes, and in one it does not; each beside its frames as
# ffmpeg decodes them (raw BGRA, top row first). Then the demo release's
# clip, files that are no clip, and clips whose headers claim more than a
# clip may be.
#   make_clips.sh <ffmpeg> <folder>
set -euo pipefail
ffmpeg=$1
out=$2
demo_clip=$(cd "$(dirname "$0")/../../demo/tools" && pwd)/make_clip.sh
rm -rf "$out"
mkdir -p "$out"
cd "$out"
make() {  # make <name> <rate> <codec options...>
    local name=$1 rate=$2
    shift 2
    "$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i "testsrc=size=64x48:rate=$rate" -frames:v 5 "$@" "$name.avi"
    "$ffmpeg" -hide_banner -loglevel error -y -i "$name.avi" -f rawvideo -pix_fmt bgra "$name.bgra"
}
make cinepak 10 -c:v cinepak
make msvideo1 15 -c:v msvideo1
make raw-bgr24 10 -c:v rawvideo -pix_fmt bgr24
make raw-rgb555 10 -c:v rawvideo -pix_fmt rgb555le
make raw-pal8 10 -c:v rawvideo -pix_fmt pal8
make mpeg4 10 -c:v mpeg4
# The video is the second stream, after the sound.
"$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i sine=duration=0.5 \
    -f lavfi -i testsrc=size=64x48:rate=10:duration=0.5 -map 0:a -map 1:v -c:v cinepak -c:a pcm_s16le sound-first.avi
"$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i sine=duration=0.5 -c:a pcm_s16le sound.avi
bash "$demo_clip" "$ffmpeg" demo-outro.avi
mkfifo pipe.avi
ln -s /dev/zero zero.avi
# MS Video 1 of 64x48 with another picture size or length written into its
# headers (the main header, the stream's header, its picture format).
claim() {  # claim <name> <width> <height> <frames, 0: as made>
    "$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 3 -c:v msvideo1 "$1.avi"
    python3 - "$1.avi" "$2" "$3" "$4" <<'EOF'
import struct, sys
path, width, height, frames = sys.argv[1], *map(int, sys.argv[2:])
d = bytearray(open(path, 'rb').read())
avih, strh, strf = (d.find(tag) + 8 for tag in (b'avih', b'strh', b'strf'))
struct.pack_into('<II', d, avih + 32, width, height)
struct.pack_into('<ii', d, strf + 4, width, height)
struct.pack_into('<4h', d, strh + 48, 0, 0, min(width, 32767), min(height, 32767))
if frames:
    struct.pack_into('<I', d, avih + 16, frames)
    struct.pack_into('<I', d, strh + 32, frames)
open(path, 'wb').write(d)
EOF
}
claim claims-16000x16000 16000 16000 0
claim claims-a-million-frames 64 48 1000000
