#!/usr/bin/env python3
"""Builds small fonts with known metrics for the font-metrics tests. Usage: make_metrics_fonts.py OUTDIR

- "Metrics Known": x-height 480, cap height 690, ascent 800 (units per em 1000); space and "0"
  (advance 550); no U+6C34.
- "Metrics NoX": x-height 0, cap height 700, ascent 900; space, "0" (advance 500) and U+6C34
  (advance 1000)."""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen

UPM = 1000


def box_glyph(advance, draw=True):
    pen = T2CharStringPen(advance, None)
    if draw:
        pen.moveTo((50, 0))
        pen.lineTo((50, 500))
        pen.lineTo((advance - 50, 500))
        pen.lineTo((advance - 50, 0))
        pen.closePath()
    return pen.getCharString()


def build(path, family, advances, cmap, ascent, x_height, cap_height):
    glyphs = {name: box_glyph(adv, name not in ('space',)) for name, adv in advances.items()}
    order = list(glyphs)
    fb = FontBuilder(UPM, isTTF=False)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    ps = family.replace(' ', '') + '-Regular'
    fb.setupCFF(ps, {'FullName': family}, glyphs, {})
    fb.setupHorizontalMetrics({g: (advances[g], 0) for g in order})
    fb.setupHorizontalHeader(ascent=ascent, descent=-200)
    fb.setupNameTable({'familyName': family, 'styleName': 'Regular'})
    fb.setupOS2(sTypoAscender=ascent, sTypoDescender=-200, usWinAscent=ascent, usWinDescent=200,
                sxHeight=x_height, sCapHeight=cap_height)
    fb.setupPost()
    fb.save(path)


def main(out):
    os.makedirs(out, exist_ok=True)
    build(os.path.join(out, 'metrics_known.otf'), 'Metrics Known',
          {'.notdef': 500, 'space': 250, 'zero': 550}, {0x20: 'space', 0x30: 'zero'}, 800, 480, 690)
    build(os.path.join(out, 'metrics_nox.otf'), 'Metrics NoX',
          {'.notdef': 500, 'space': 250, 'zero': 500, 'uni6C34': 1000},
          {0x20: 'space', 0x30: 'zero', 0x6C34: 'uni6C34'}, 900, 0, 700)


if __name__ == '__main__':
    main(sys.argv[1])
