#!/usr/bin/env bash
# Regenerates tests/data/bootstrap-counts.txt (the rules and declarations that headless
# Chromium reads from the bootstrap stylesheet, fetched by tests/data/fetch-bootstrap.sh)
# and tests/data/bootstrap-values.txt (each declaration's value as Chromium serialises
# it: "<rule line>\t<name>\t<value>", the rule line counting the counts file's rules).
# Not run by CI; run it by hand after changing the pinned bootstrap version.
#   tools/bootstrap_counts.sh [build dir]
set -euo pipefail
HERE="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${1:-build}"
"$HERE/tests/data/fetch-bootstrap.sh" "$BUILD_DIR"
CSS="$BUILD_DIR/frelm-data/bootstrap.css"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

python3 - "$CSS" "$WORK/page.html" <<'PY'
import sys
css = open(sys.argv[1], encoding="utf-8").read()
script = r"""
function selectorCount(text) {
  let depth = 0, quote = null, n = 1;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quote) { if (c === '\\') i++; else if (c === quote) quote = null; continue; }
    if (c === '"' || c === "'") quote = c;
    else if (c === '(' || c === '[') depth++;
    else if (c === ')' || c === ']') depth--;
    else if (c === ',' && depth === 0) n++;
  }
  return n;
}
const lines = [];
const values = [];
function walk(rules) {
  for (const r of rules) {
    if (r instanceof CSSStyleRule) {
      const names = [];
      for (let i = 0; i < r.style.length; i++) names.push(r.style[i]);
      names.sort();
      for (const n of names) {
        values.push(lines.length + '\t' + n + '\t' + r.style.getPropertyValue(n).replace(/[\t\n]/g, ' '));
      }
      lines.push('style ' + selectorCount(r.selectorText) + ' ' + names.join(','));
      if (r.cssRules && r.cssRules.length) walk(r.cssRules);
    } else if (r instanceof CSSMediaRule) { lines.push('media'); walk(r.cssRules); }
    else if (r instanceof CSSSupportsRule) { lines.push('supports'); walk(r.cssRules); }
    else if (r instanceof CSSKeyframesRule) { lines.push('keyframes ' + r.name + ' ' + r.cssRules.length); }
    else if (r instanceof CSSFontFaceRule) { lines.push('font-face'); }
    else if (r instanceof CSSImportRule) { lines.push('import'); }
    else { lines.push('other ' + r.constructor.name); }
  }
}
walk(document.styleSheets[0].cssRules);
document.getElementById('out').textContent = lines.join('\n');
document.getElementById('values').textContent = values.join('\n');
"""
open(sys.argv[2], "w", encoding="utf-8").write(
    "<!doctype html><html><head><meta charset=utf-8><style>" + css + "</style></head>"
    "<body><pre id=out></pre><pre id=values></pre><script>" + script + "</script></body></html>")
PY

chromium --headless --no-sandbox --disable-gpu --disable-background-networking --disable-component-update \
  --disable-sync --no-first-run --user-data-dir="$WORK/profile" --dump-dom "file://$WORK/page.html" \
  2>/dev/null > "$WORK/dom.html"

python3 - "$WORK/dom.html" "$HERE/tests/data" "$(cat "$HERE/tests/data/bootstrap-version.txt")" \
  "$(chromium --version 2>/dev/null | head -1)" <<'PY'
import html, re, sys
dom = open(sys.argv[1], encoding="utf-8").read()
def pre(name):
    m = re.search(r'<pre id="%s">(.*?)</pre>' % name, dom, re.S)
    if not m or not m.group(1).strip():
        sys.exit("no %s in the dumped DOM" % name)
    return html.unescape(m.group(1)).strip()
source = "bootstrap %s dist/css/bootstrap.css as read by %s" % (sys.argv[3].strip(), sys.argv[4].strip())
with open(sys.argv[2] + "/bootstrap-counts.txt", "w", encoding="utf-8") as f:
    f.write("# " + source + "\n")
    f.write("# one line per rule, depth first: style <selectors> <longhands>, media, keyframes <name> <frames>, ...\n")
    f.write(pre("out") + "\n")
with open(sys.argv[2] + "/bootstrap-values.txt", "w", encoding="utf-8") as f:
    f.write("# " + source + "\n")
    f.write("# one line per declaration: <rule line>\t<longhand>\t<value as Chromium serialises it>\n")
    f.write(pre("values") + "\n")
PY
echo "wrote $HERE/tests/data/bootstrap-counts.txt and bootstrap-values.txt"
