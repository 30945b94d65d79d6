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
const fs = require('fs');
const path = require('path');
const { outfitPage, renderPages } = require('../../../../cmake/test_support/trovane_test/headless_browser.js');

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

function html(page) {
  return outfitPage(fontDir, 'html { font-family: Outfit; font-size: 16px; background: white } body { margin: 0 } ' +
                    page.css, page.body.map(markup).join(''));
}

const pages = JSON.parse(fs.readFileSync(path.join(dir, 'pages.json'), 'utf8'));
const only = process.argv.slice(3);
renderPages(chromium, pages.filter((page) => !only.length || only.includes(page.name)), dir, html, WINDOW,
            (page) => [page.width, page.height]);
