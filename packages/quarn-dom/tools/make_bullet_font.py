#!/usr/bin/env python3
"""Builds the document's built-in "Bullet" font: OpenType with CFF outlines whose glyphs are
the list markers (disc, circle, square, disclosure triangles). Usage: make_bullet_font.py OUT.otf"""
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen

UPM = 1000
ADVANCE = 600


def disc(pen, cx, cy, r, clockwise=False):
    k = 0.5523 * r
    pts = [(cx + r, cy), (cx, cy + r), (cx - r, cy), (cx, cy - r)]
    if clockwise:
        pts = pts[::-1]
    pen.moveTo(pts[0])
    for i in range(4):
        a, b = pts[i], pts[(i + 1) % 4]
        da = ((a[0] - cx) / r, (a[1] - cy) / r)
        db = ((b[0] - cx) / r, (b[1] - cy) / r)
        tan_a = (-da[1], da[0]) if not clockwise else (da[1], -da[0])
        tan_b = (-db[1], db[0]) if not clockwise else (db[1], -db[0])
        pen.curveTo((a[0] + k * tan_a[0], a[1] + k * tan_a[1]), (b[0] - k * tan_b[0], b[1] - k * tan_b[1]), b)
    pen.closePath()


def polygon(pen, pts):
    pen.moveTo(pts[0])
    for p in pts[1:]:
        pen.lineTo(p)
    pen.closePath()


def glyph(draw):
    pen = T2CharStringPen(ADVANCE, None)
    draw(pen)
    return pen.getCharString()


def main(out):
    cy = 250
    glyphs = {
        '.notdef': glyph(lambda p: polygon(p, [(50, 0), (50, 700), (550, 700), (550, 0)])),
        'space': glyph(lambda p: None),
        'bullet': glyph(lambda p: disc(p, 300, cy, 100)),
        'whitebullet': glyph(lambda p: (disc(p, 300, cy, 100), disc(p, 300, cy, 70, clockwise=True))),
        'blacksmallsquare': glyph(lambda p: polygon(p, [(210, cy - 90), (390, cy - 90), (390, cy + 90), (210, cy + 90)])),
        'triangleright': glyph(lambda p: polygon(p, [(200, cy - 130), (420, cy), (200, cy + 130)])),
        'triangledown': glyph(lambda p: polygon(p, [(170, cy + 110), (430, cy + 110), (300, cy - 110)])),
    }
    cmap = {0x20: 'space', 0x2022: 'bullet', 0x25E6: 'whitebullet', 0x25AA: 'blacksmallsquare',
            0x25B8: 'triangleright', 0x25BE: 'triangledown'}
    order = list(glyphs)
    fb = FontBuilder(UPM, isTTF=False)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupCFF('Bullet-Regular', {'FullName': 'Bullet'}, glyphs, {})
    fb.setupHorizontalMetrics({g: (ADVANCE, 0) for g in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({'familyName': 'Bullet', 'styleName': 'Regular'})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200, sxHeight=500, sCapHeight=700)
    fb.setupPost()
    fb.save(out)


if __name__ == '__main__':
    main(sys.argv[1])
