#!/usr/bin/env bash
# Makes the decoder tests' sample files with the formats' own encoders (ImageMagick,
# libwebp's img2webp, fonttools). Usage: decode_make_samples.sh OUT_DIR FONT_DIR
set -euo pipefail
out=$1
fonts=$2
mkdir -p "$out"
cd "$out"
[ -f .done ] && exit 0

# Left half opaque lime, right half fully transparent.
half=(-size 16x24 xc:lime -size 16x24 xc:none +append)

convert -size 32x24 'xc:rgb(255,0,0)' PNG24:png8.png
convert -size 32x24 'xc:rgb(0,0,255)' -depth 16 PNG48:png16.png
convert "${half[@]}" PNG8:palette_trns.png
convert -size 32x24 'xc:rgb(255,0,0)' -interlace PNG PNG24:interlaced.png
convert -size 64x48 'xc:rgb(0,0,255)' -quality 95 -interlace none baseline.jpg
convert -size 64x48 'xc:rgb(0,0,255)' -quality 95 -interlace Plane progressive.jpg
convert -size 64x48 'xc:rgb(255,0,0)' -colorspace CMYK -quality 95 cmyk.jpg
convert -size 64x48 'xc:rgb(0,0,255)' -quality 90 lossy.webp
convert "${half[@]}" -define webp:lossless=true lossless_alpha.webp
convert -size 20x10 'xc:rgb(255,0,0)' PNG24:frame1.png
convert -size 20x10 'xc:rgb(0,0,255)' PNG24:frame2.png
img2webp -loop 0 -lossless frame1.png -d 100 frame2.png -o animated.webp >/dev/null 2>&1
convert -delay 10 frame1.png frame2.png -loop 0 animated.gif
cp png8.png png_served_as.jpg
for f in png8.png baseline.jpg lossy.webp animated.gif; do
  size=$(stat -c %s "$f")
  head -c $((size / 2)) "$f" > "truncated_$f"
done

# Web fonts from Outfit.
/usr/bin/python3 - "$fonts/Outfit_400Regular.ttf" <<'PY'
import sys
from fontTools.ttLib import TTFont
for flavor in ("woff", "woff2"):
    font = TTFont(sys.argv[1])
    font.flavor = flavor
    font.save("Outfit." + flavor)
PY
touch .done
