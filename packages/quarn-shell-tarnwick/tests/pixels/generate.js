#!/usr/bin/env node
// Renders every page of pages.json in headless Chromium at scale 1 and writes <name>.png
// next to it; the view's pixel test draws the same pages and compares with them.
//
// A page is a stylesheet and a tree of elements (tag, id, optional text, children):
// the test builds exactly that tree through the document mutator, so pages use no
// markup the two sides would read differently. Both sides use the Outfit fonts from
// build/fonts (here through @font-face).
//
// Left out on purpose, because the painter draws them otherwise: gradients with more
// than two stops (only the first and last stop are drawn), dashed and dotted borders (no
// dashes), and anti-aliased shape edges beyond what the comparison allows for (shapes are
// not anti-aliased, and only the browser's partly covered pixels may differ): edges lie
// on whole pixels, and where two border colours meet the sides are as wide as each other
// (a 45-degree join, whose mixed pixels the rule covers), and curved edges border the
// white page only (two anti-aliased curves side by side let the page show through between
// them, which a renderer without anti-aliasing does not). outline-offset is not drawn by
// the painter and is not used. Text keeps to sizes whose baseline falls on a whole pixel
// in both (the browser rounds a font's ascent and descent to whole pixels, the text layout
// does not: a 15px line 20px high is drawn half a pixel lower).
//
// Needs Debian's chromium and ImageMagick's convert (not part of CI). Run after changing pages.json:
//   node packages/quarn-shell-tarnwick/tests/pixels/generate.js [chromium-binary] [page ...]
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const chromium = process.argv[2] || '/usr/bin/chromium';
const dir = __dirname;
const fontDir = path.resolve(dir, '../../../../build/fonts');

// Small windows do not lay out at their size in headless mode: render in a larger
// window and crop.
const WINDOW = [400, 300];

function escape(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function markup(el) {
  const id = el.id ? ` id="${el.id}"` : '';
  const kids = (el.children || []).map(markup).join('');
  return `<${el.tag}${id}>${el.text ? escape(el.text) : ''}${kids}</${el.tag}>`;
}

// Glyphs as the product draws them: outlines without hinting (the browser takes its
// hinting from fontconfig; hinting moves stems and heights to whole pixels).
const FONTCONFIG = `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <match target="font">
    <edit name="hinting" mode="assign"><bool>false</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintnone</const></edit>
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
  </match>
</fontconfig>
`;

function render(page, out) {
  for (const f of ['Outfit_400Regular.ttf', 'Outfit_600SemiBold.ttf']) {
    if (!fs.existsSync(path.join(fontDir, f))) throw new Error('missing ' + f + ' (run scripts/install-deps.sh)');
  }
  const css =
    `@font-face { font-family: Outfit; font-weight: 400; src: url("file://${fontDir}/Outfit_400Regular.ttf") } ` +
    `@font-face { font-family: Outfit; font-weight: 600; src: url("file://${fontDir}/Outfit_600SemiBold.ttf") } ` +
    'html { font-family: Outfit; font-size: 16px; background: white } body { margin: 0 } ' + page.css;
  const html = '<!DOCTYPE html><html><head><style>' + css + '</style></head><body>' +
               page.body.map(markup).join('') + '</body></html>';
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-pixels-'));
  try {
    const file = path.join(work, 'page.html');
    const shot = path.join(work, 'shot.png');
    fs.writeFileSync(file, html);
    fs.writeFileSync(path.join(work, 'fonts.conf'), FONTCONFIG);
    execFileSync(chromium, [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--hide-scrollbars',
      '--force-device-scale-factor=1', '--allow-file-access-from-files', '--virtual-time-budget=2000',
      '--user-data-dir=' + path.join(work, 'profile'), `--window-size=${WINDOW[0]},${WINDOW[1]}`,
      '--screenshot=' + shot, 'file://' + file,
    ], {stdio: ['ignore', 'ignore', 'ignore'],
        env: Object.assign({}, process.env, {FONTCONFIG_FILE: path.join(work, 'fonts.conf')})});
    // The page's own size from the top left corner, without metadata (stable bytes).
    execFileSync('convert', [shot, '-crop', `${page.width}x${page.height}+0+0`, '+repage', '-strip',
                             'PNG24:' + out]);
  } finally {
    fs.rmSync(work, {recursive: true, force: true});
  }
}

const pages = JSON.parse(fs.readFileSync(path.join(dir, 'pages.json'), 'utf8'));
const only = process.argv.slice(3);
for (const page of pages) {
  if (only.length && !only.includes(page.name)) continue;
  render(page, path.join(dir, page.name + '.png'));
  console.log('rendered', page.name);
}
