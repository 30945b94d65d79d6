#!/usr/bin/env bash
# Inputs of the decoder and SVG benchmarks, made once into OUT_DIR: a 1920x1080 picture
# as JPEG, PNG and WebP, Outfit as WOFF2, and a sheet of 50 icons as SVG.
# Usage: make_decode_inputs.sh OUT_DIR FONT_DIR
set -euo pipefail
out=$1
fonts=$2
mkdir -p "$out"
cd "$out"
[ -f .done ] && exit 0
convert -seed 7 -size 1920x1080 plasma:fractal -blur 0x1 -depth 8 picture.ppm
convert picture.ppm -quality 90 picture.jpg
convert picture.ppm -depth 8 -define png:compression-level=6 PNG24:picture.png
cwebp -quiet -q 90 picture.ppm -o picture.webp 2>/dev/null || convert picture.ppm -quality 90 picture.webp
/usr/bin/python3 - "$fonts/Outfit_400Regular.ttf" <<'PY'
import sys, math
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1]); f.flavor = "woff2"; f.save("Outfit.woff2")
# 50 icons: gradients, strokes, arcs, transforms and text, laid out on a 10 x 5 grid.
parts = ['<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="640" height="320" viewBox="0 0 640 320">',
         '<style>.ico{stroke:#223;stroke-width:1.5;stroke-linejoin:round} .hi{fill:url(#g0)}</style><defs>']
for i in range(5):
    parts.append(f'<linearGradient id="g{i}" x2="0" y2="1"><stop offset="0" stop-color="#{40*i:02x}88cc"/><stop offset="1" stop-color="#ff{30*i:02x}44"/></linearGradient>')
    parts.append(f'<radialGradient id="r{i}" href="#g{i}" fx="0.3" fy="0.3"/>')
parts.append('<clipPath id="round"><circle cx="32" cy="32" r="28"/></clipPath></defs>')
for n in range(50):
    x, y = (n % 10) * 64, (n // 10) * 64
    pts = " ".join(f"{32+24*math.cos(k*math.pi/5):.2f},{32+24*math.sin(k*math.pi/5)*(0.5 if k%2 else 1):.2f}" for k in range(10))
    parts.append(f'<g id="icon{n}" class="ico" transform="translate({x} {y}) rotate({n*7} 32 32)" clip-path="url(#round)">'
                 f'<rect x="4" y="4" width="56" height="56" rx="10" fill="url(#r{n%5})"/>'
                 f'<path d="M12 40 C 20 {10+n%20} 44 {10+n%13} 52 40 A 20 12 0 0 1 12 40 Z" fill="#fff8" />'
                 f'<polygon points="{pts}" class="hi" opacity="0.7"/>'
                 f'<circle cx="32" cy="32" r="{4+n%6}" fill="none" stroke-dasharray="2 1"/>'
                 f'<text x="32" y="58" font-size="9" text-anchor="middle" font-family="sans-serif">i{n}</text></g>')
parts.append('</svg>')
open("icons.svg", "w").write("\n".join(parts))
PY
touch .done
