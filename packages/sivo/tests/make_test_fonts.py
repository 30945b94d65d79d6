"""Builds the small fonts the sivo tests draw with.

colour.ttf   glyphs A..E with version-0 colour layers and a palette table
nopalette.ttf  the same glyphs and colour table but no palette table
pair.ttc     a collection of two faces whose glyph "A" differs in width
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection


def rect(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def empty():
    return TTGlyphPen(None).glyph()


def build(name, a_width=1000, colour=True, palette=True):
    order = [".notdef", "space", "A", "B", "C", "D", "big", "small", "E"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x20: "space", 0x41: "A", 0x42: "B", 0x43: "C", 0x44: "D", 0x45: "E"})
    glyphs = {
        ".notdef": empty(),
        "space": empty(),
        "A": rect(0, 0, a_width, 1000),
        "B": rect(0, 0, 1000, 1000),
        "C": rect(0, 0, 1000, 1000),
        "D": rect(0, 0, 1000, 1000),
        "big": rect(0, 0, 1000, 1000),
        "small": rect(250, 250, 750, 750),
        "E": rect(0, 0, 1000, 1000),
    }
    fb.setupGlyf(glyphs)
    # Left side bearings must match each outline's xMin, or the loader shifts it.
    fb.setupHorizontalMetrics({g: (1000, getattr(glyphs[g], "xMin", 0)) for g in order})
    fb.setupHorizontalHeader(ascent=1000, descent=0)
    fb.setupNameTable({"familyName": name, "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    if colour:
        fb.setupCOLR(
            {
                "A": [("big", 0), ("small", 1)],
                "B": [("big", 0xFFFF)],
                "C": [("big", 2)],
                "D": [("big", 7)],
                "E": [("space", 0), ("small", 1)],
            },
            version=0,
        )
    if palette:
        fb.setupCPAL([[(1, 0, 0, 1), (0, 0, 1, 1), (1, 0, 0, 128 / 255)]])
    return fb.font


def main(out_dir):
    build("SivoColour").save(f"{out_dir}/colour.ttf")
    build("SivoNoPalette", palette=False).save(f"{out_dir}/nopalette.ttf")
    ttc = TTCollection()
    ttc.fonts = [build("SivoFaceZero", colour=False, palette=False),
                 build("SivoFaceOne", a_width=500, colour=False, palette=False)]
    ttc.save(f"{out_dir}/pair.ttc")


if __name__ == "__main__":
    main(sys.argv[1])
