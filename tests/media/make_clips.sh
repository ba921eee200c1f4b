#!/usr/bin/env bash
# Makes the clips of the media suite with the ffmpeg command, for a test
# program that cannot run it (the Windows one under Wine): the ffmpeg
# pattern, 64x48, 5 frames, in each video codec ffmpeg can write that Video
# for Windows decodes, and in one it does not; each beside its frames as
# ffmpeg decodes them (raw BGRA, top row first). Then the demo release's
# clip and files that are no clip.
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
