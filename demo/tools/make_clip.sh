#!/usr/bin/env bash
# Renders the demo release's closing clip: four seconds of a glowing field of
# cells with the release's mark fading in, 320x120, as an AVI.
# Cinepak, because Video for Windows decodes it on every Windows (and under
# Wine) as FFmpeg does on Linux, so one release plays on both; it is some
# 0.4 MB. The encoder's extra codebook passes buy little here and triple
# its time.
set -euo pipefail
ffmpeg=$1
out=$2
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
text=""
if [ -f "$font" ]; then
  text=",drawtext=fontfile=$font:text='THANKS FOR INSTALLING':fontcolor=white:fontsize=20:x=(w-text_w)/2:y=(h-text_h)/2:alpha='min(1,t/1.5)':shadowcolor=0x0b1222:shadowx=2:shadowy=2"
fi
"$ffmpeg" -hide_banner -loglevel error -y \
  -f lavfi -i "life=s=320x120:rate=15:ratio=0.12:mold=18:life_color=#5fe0ff:death_color=#0b1222:mold_color=#1c3d6b,boxblur=1:1$text,format=rgb24" \
  -t 4 -c:v cinepak -q:v 8 -max_extra_cb_iterations 0 -an "$out"
