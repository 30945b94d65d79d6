#!/usr/bin/env python3
"""The pages the layout benchmarks and their browser counterpart share, written as body markup.

  pages.py cards [ELEMENTS]      the card page: a 4 x 3 table, then cards of 13 elements (a
                                 heading, a paragraph with a span and a bold run, a flex row of
                                 three, a grid of three) until ELEMENTS (default 5000) is reached
  pages.py bootstrap [ELEMENTS]  a page of ELEMENTS (default 5000) elements carrying bootstrap's
                                 classes: containers, rows and columns of cards with buttons,
                                 badges, navigation, forms, tables and alerts
  pages.py css cards             the card page's style sheet

Markup only: tags with an optional class and id, and text (no entities, no attributes else), so
that the benchmark can read it without an HTML parser. Deterministic: the same arguments give
the same bytes. The paragraph whose text the relayout benchmarks change has the id "target".
"""
import sys

CARD_CSS = """
html { font-family: Outfit; font-size: 16px; line-height: 20px }
body { margin: 0; padding: 8px }
h3 { font-size: 20px; line-height: 26px; margin: 0 0 4px }
p { margin: 0 0 6px }
.card { border: 1px solid #ccc; padding: 6px; margin-bottom: 8px }
.row { display: flex; gap: 6px }
.row > div { flex: 1; padding: 2px }
.grid { display: grid; grid-template-columns: 80px 1fr 1fr; column-gap: 4px }
table { border-collapse: collapse; width: 100% }
td { padding: 2px 4px; width: 150px }
"""


def el(tag, cls="", children=(), id_=""):
    return [tag, cls, id_, list(children)]


def html(item, out):
    if isinstance(item, str):
        out.append(item)
        return
    tag, cls, id_, children = item
    out.append("<" + tag)
    if cls:
        out.append(' class="%s"' % cls)
    if id_:
        out.append(' id="%s"' % id_)
    out.append(">")
    for c in children:
        html(c, out)
    out.append("</%s>" % tag)


def card_items(elements):
    rows = [el("tr", "", [el("td", "", ["cell %d.%d" % (r, c)]) for c in range(3)]) for r in range(4)]
    items = [el("table", "", [el("tbody", "", rows)])]
    count = 18  # html, body and the table
    target = elements // 24
    i = 0
    while count < elements:
        p = el("p", "", ["Some words of running text that wrap inside the card, with ", el("span", "", ["a span"]),
                         " and ", el("b", "", ["bold"]), " words in it."], "p%d" % i)
        items.append(el("div", "card", [
            el("h3", "", ["Card %d" % i]), p,
            el("div", "row", [el("div", "", ["first"]), el("div", "", ["second item"]), el("div", "", ["third"])]),
            el("div", "grid", [el("div", "", ["label"]), el("div", "", ["value %d" % i]), el("div", "", ["more"])]),
        ]))
        count += 12
        i += 1
    return items, "p%d" % target


# Bootstrap components, each a small tree; a page repeats them in a container grid.
def bootstrap_card(n):
    return el("div", "col-md-4 col-sm-6", [el("div", "card shadow-sm", [el("div", "card-body", [
        el("h5", "card-title", ["Card title %d" % n]),
        el("p", "card-text text-muted", ["Some quick example text to build on the card title and make up the bulk of "
                                         "the card's content, ", el("small", "text-body-secondary", ["%d minutes ago" % (n % 60)]),
                                         "."]),
        el("div", "d-flex justify-content-between align-items-center", [
            el("div", "btn-group", [el("button", "btn btn-sm btn-outline-secondary", ["View"]),
                                    el("button", "btn btn-sm btn-outline-secondary", ["Edit"])]),
            el("span", "badge bg-success", ["new"]),
        ]),
    ])])])


def bootstrap_nav(n):
    return el("ul", "nav nav-tabs mb-3", [el("li", "nav-item", [el("a", "nav-link" + (" active" if k == 0 else ""),
                                                                   ["Tab %d.%d" % (n, k)])]) for k in range(4)])


def bootstrap_form(n):
    return el("form", "row g-3 mb-3", [
        el("div", "col-md-6", [el("label", "form-label", ["Email %d" % n]), el("input", "form-control")]),
        el("div", "col-md-6", [el("label", "form-label", ["Password"]), el("input", "form-control")]),
        el("div", "col-12", [el("div", "form-check", [el("label", "form-check-label", ["Check me out"])])]),
        el("div", "col-12", [el("button", "btn btn-primary", ["Sign in"])]),
    ])


def bootstrap_table(n):
    head = el("thead", "", [el("tr", "", [el("th", "", [h]) for h in ("#", "First", "Last", "Handle")])])
    body = el("tbody", "", [el("tr", "", [el("td", "", [str(r)]), el("td", "", ["Mark %d" % n]), el("td", "", ["Otto"]),
                                          el("td", "", ["@mdo"])]) for r in range(3)])
    return el("table", "table table-striped", [head, body])


def bootstrap_alert(n):
    return el("div", "alert alert-warning mb-3 p-2 border rounded", ["A simple warning alert ", el("a", "alert-link", ["with a link %d" % n]),
                                                                   ". Give it a click if you like."])


def count_elements(item):
    if isinstance(item, str):
        return 0
    return 1 + sum(count_elements(c) for c in item[3])


def bootstrap_items(elements):
    items = []
    count = 2  # html, body
    n = 0
    while count < elements:
        cards = [bootstrap_card(n * 3 + k) for k in range(3)]
        section = el("div", "container py-3", [
            el("h2", "mb-3", ["Section %d" % n]),
            bootstrap_nav(n),
            el("div", "row g-3 mb-3", cards),
            bootstrap_alert(n),
            bootstrap_form(n) if n % 2 == 0 else bootstrap_table(n),
        ])
        items.append(section)
        count += count_elements(section)
        n += 1
    # the text the relayout benchmark changes: a card text in the middle of the page
    middle = items[len(items) // 2]
    card_text = middle[3][2][3][0][3][0][3][0][3][1]
    card_text[2] = "target"
    return items


def main(argv):
    if len(argv) >= 3 and argv[1] == "css" and argv[2] == "cards":
        sys.stdout.write(CARD_CSS)
        return 0
    if len(argv) < 2 or argv[1] not in ("cards", "bootstrap"):
        sys.stderr.write(__doc__)
        return 2
    elements = int(argv[2]) if len(argv) > 2 else 5000
    out = []
    if argv[1] == "cards":
        items, target = card_items(elements)
        # the card page keeps its paragraph ids; the target is the one in the middle
        for item in items:
            html(item, out)
        sys.stdout.write("".join(out).replace('id="%s"' % target, 'id="target"', 1))
    else:
        for item in bootstrap_items(elements):
            html(item, out)
        sys.stdout.write("".join(out))
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
