#!/usr/bin/env python3
"""Writes the seed corpus of every libFuzzer target into OUT/<target>/.

Usage: fuzz-seeds.py OUT SAMPLES
SAMPLES is a folder of sample images and web fonts made by
packages/quarn-dom/tests/decode_make_samples.sh. Seeds are small inputs that
reach the main paths of each target; the fuzzer mutates them from there.
"""
import io
import os
import sys
import zipfile

out, samples = sys.argv[1], sys.argv[2]
DIGEST = "a" * 64


def write(target, name, data):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def write_all(target, items):
    for i, data in enumerate(items):
        write(target, "seed-%02d" % i, data)


def sample(name):
    with open(os.path.join(samples, name), "rb") as f:
        return f.read()


def zip_bytes(entries):
    """entries: (name, data, compress, unix mode or None)"""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for name, data, compress, mode in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED if compress else zipfile.ZIP_STORED
            if mode is not None:
                info.create_system = 3
                info.external_attr = mode << 16
            z.writestr(info, data)
    return buffer.getvalue()


write_all("url_fuzzer", [
    "http://u:p@[::ffff:1.2.3.4]:8080/a/./b/../c?q=1#f",
    "quendal://open/?stream=a+b%20c",
    "file:///C|/a/../..//b",
    "http://0x7f.1/%2e%2E/%2e/",
    "//h\\x/y?z#w",
    "https://xn--caf-dma.example/\u00e9?\u00e9#\u00e9",
])

write_all("frelm_fuzzer", [
    "a{b:c}@media(min-width:1px){x{y:z}}",
    ":root{--a:var(--b) var(--b);--b:1px 2px}div.x > p + span ~ em{margin:var(--a);color:rgb(1 2 3/50%)}",
    ":is(a,b):has(> c) :nth-child(2n+1 of :not(.x)) {width:calc((1px + 2%) * 3 / 4)}",
    "@import url(x) screen;@font-face{font-family:a;src:url(a.woff2) format('woff2')}",
    "@keyframes k{from{opacity:0}to{opacity:1}}x{animation:k 1s infinite;"
    "background:url(a) 0 0/cover,linear-gradient(to right,red 10%,blue);display:flex;flex:1 0 auto}",
    "a[b|='c' i]::before{content:'\\41' counter(x) attr(y)}",
])

svg_head = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
svg_seeds = [
    svg_head + "width='100' height='50' viewBox='0 0 10 5'><style>.a{fill:url(#g) red}</style>"
    "<defs><linearGradient id='g'><stop offset='0'/><stop offset='1' stop-color='blue'/></linearGradient>"
    "<clipPath id='c'><circle r='.5'/></clipPath></defs>"
    "<g class='a' clip-path='url(#c)'><rect width='3' height='3' rx='1'/>"
    "<path d='M1 1 A2 3 45 1 0 4 4 Q5 5 6 1 T 8 8 C1 2 3 4 5 6 S 1 1 2 2 z'/></g>"
    "<text x='1' y='3'>A<tspan font-size='2em'>b</tspan></text></svg>",
    svg_head + "width='8' height='8'><use href='#x'/><g id='x'><circle cx='4' cy='4' r='3' fill='red'/></g></svg>",
    svg_head + "width='4' height='4'><image width='4' height='4' href='data:image/svg+xml,%3Csvg "
    "xmlns=%22http://www.w3.org/2000/svg%22 width=%222%22 height=%222%22/%3E'/></svg>",
]
write_all("svg_tree_fuzzer", svg_seeds)

images = ["png8.png", "palette_trns.png", "interlaced.png", "baseline.jpg", "cmyk.jpg", "lossy.webp",
          "lossless_alpha.webp", "animated.webp", "animated.gif"]
write_all("quarn_dom_decode_fuzzer", [sample(n) for n in images + ["png16.png", "Outfit.woff", "Outfit.woff2"]])
write_all("quarn_dom_net_image_fuzzer", [sample(n) for n in images] + svg_seeds[:2])

packages = [
    zip_bytes([("bin/", b"", False, 0o40755), ("bin/game", b"#!/bin/sh\n", True, 0o100755),
               ("data/a/../b.txt", b"b" * 300, True, None)]),
    zip_bytes([("x", b"stored", False, None), ("y/z", b"deflated " * 20, True, None)]),
    zip_bytes([("link", b"../target", False, 0o120777)]),
]
write_all("launcher_fuzz_zip_reader", packages)
# Raw packages (they start with "PK") and recipes of hostile entries.
write_all("launcher_fuzz_zip", packages[:2] + [bytes(range(7, 7 + 96)), bytes((i * 73) % 256 for i in range(128))])

artifact = ('{"url":"p/g.zip","size":12,"archive_sha256":"%s","executable":"bin\\\\g\\u00e9",'
            '"executable_sha256":"%s","app_bundle":null}' % (DIGEST, DIGEST))
write_all("launcher_fuzz_records", [
    '{"schema_version":1,"version":"1.0","artifacts":{"t":%s,"u":%s}}' % (artifact, artifact),
    '{"version":"v\\"\\\\\\/\\b\\f\\n\\r\\t\\u0001\\ud83d\\ude00","target":"t","archive_sha256":"A",'
    '"executable":"e","executable_sha256":"b","app_bundle":"G.app","x":[1,-2.5e3,true,null,{}]}',
    '{"version":"1","version":"2","target":1e999,"size":18446744073709551616}',
])

write_all("launcher_fuzz_link", [
    "quendal://open/stream/abc",
    "quendal://open/?stream=%20a+b%2F&x=1&stream=c",
    "QUENDAL://open/streams/caf%C3%A9/",
    "https://WWW.Trovane.Example:443/streams/a?b=c#d",
    "quendal://user:pw@open:1/stream/a",
])
