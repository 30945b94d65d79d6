#!/usr/bin/env python3
"""Writes the bootstrap page (bootstrap_page.hpp beside this file builds the same one) as
JSON: bootstrap_page.py [elements] > page.json, each element [tag, class, parent index,
has text] in tree order, html and body first. The page is built through the DOM, not parsed
from HTML: an HTML parser would move the divs out of the tables and close nested links."""
import json
import sys

KINDS = [
    ("div", "container"), ("div", "row g-3"), ("div", "col-md-4 col-sm-6"), ("div", "card shadow-sm"),
    ("div", "card-body"), ("h5", "card-title"), ("p", "card-text text-muted"), ("a", "btn btn-primary btn-sm"),
    ("button", "btn btn-outline-secondary"), ("span", "badge bg-success"), ("ul", "nav nav-tabs"),
    ("li", "nav-item"), ("a", "nav-link active"), ("input", "form-control"), ("label", "form-label"),
    ("div", "d-flex justify-content-between align-items-center"), ("table", "table table-striped"),
    ("div", "alert alert-warning"), ("small", "text-body-secondary"), ("div", "mb-3 p-2 border rounded"),
]
TEXT = "Text"


def page_elements(elements=5000):
    """(tag, class, parent index, has text) in tree order, as bootstrap_page.hpp makes them."""
    out = [("html", "", -1, False), ("body", "", 0, False)]
    k = 0
    while len(out) < elements:
        stack = [[1, 0, 0]]  # parent, depth, children added
        while stack and len(out) < elements:
            f = stack[-1]
            if f[2] == 5:
                stack.pop()
                continue
            f[2] += 1
            tag, cls = KINDS[k % len(KINDS)]
            k += 1
            depth = f[1]
            out.append((tag, cls, f[0], depth >= 5))
            if depth < 5:
                stack.append([len(out) - 1, depth + 1, 0])
    return out


def digest(items):
    """FNV-1a (32 bits) over "tag.class>parent;" of every element: bootstrap_page.hpp
    computes the same, so that a figure names the page it was measured on."""
    h = 0x811C9DC5
    for tag, cls, parent, text in items:
        for b in f"{tag}.{cls}>{parent}{'t' if text else ''};".encode():
            h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


if __name__ == "__main__":
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
    items = page_elements(n)
    json.dump({"digest": digest(items), "text": TEXT, "elements": items}, sys.stdout, separators=(",", ":"))
