#!/usr/bin/env node
// Renders the launcher's page in each state of pages.json in headless Chromium at 620 x 330
// and writes <state>.png next to it; the launcher's pixel test (launcher_pixels.cpp) draws
// the same states with the product and compares.
//
// The page is the product's own: the markup is the one the launcher's component writes
// under main#main (recorded into pages.json by the test program itself, run first with
// TROVANE_RECORD_LAUNCHER_PAGES=1), the stylesheet is the shipped launcher.css, the fonts
// are the Outfit faces the launcher embeds (from build/fonts). pages.json's
// "browser_rules" come after the sheet: they state where the product knowingly draws
// otherwise (see "why_browser_rules"). The markup is rendered in main#main as the bridge
// writes it.
//
// Needs Debian's chromium, ImageMagick's convert and a build of launcher_pixels_test (not
// part of CI). Run after changing the page, its stylesheet or its texts
// (SKIP_MARKUP=1 keeps the recorded markup and only renders):
//   node trovane_launcher/tests/pixels/generate.js [build-dir] [chromium-binary]
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { outfitPage, renderPages } = require('../../../cmake/test_support/trovane_test/headless_browser.js');

const dir = __dirname;
const root = path.resolve(dir, '../../..');
const build = path.resolve(process.argv[2] || path.join(root, 'build/plain'));
const chromium = process.argv[3] || '/usr/bin/chromium';
const fontDir = path.join(root, 'build/fonts');
const SIZE = [620, 330];

// The markup, from the product.
if (!process.env.SKIP_MARKUP) execFileSync(path.join(build, 'trovane_launcher/launcher_pixels_test'),
             ['--gtest_filter=LauncherPixels.RecordedMarkupIsThePages'],
             {env: Object.assign({}, process.env, {TROVANE_RECORD_LAUNCHER_PAGES: '1'}), stdio: 'inherit'});
const recording = JSON.parse(fs.readFileSync(path.join(dir, 'pages.json'), 'utf8'));
const sheet = fs.readFileSync(path.join(root, 'trovane_launcher/src/main/launcher.css'), 'utf8');

function html(page) {
  if (!page.markup) throw new Error('no markup recorded for ' + page.name);
  return outfitPage(fontDir, sheet + '\n' + recording.browser_rules, '<main id="main">' + page.markup + '</main>');
}

renderPages(chromium, recording.pages, dir, html, SIZE, () => SIZE);
