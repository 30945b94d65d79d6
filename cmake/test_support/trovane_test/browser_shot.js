// Reference images for the pixel tests: a page rendered in headless Chromium at scale 1,
// cropped to its own size from the top left corner and written as a PNG without metadata
// (stable bytes), through ImageMagick's convert. Used by the pixel tests' generate.js
// scripts; the tests compare with trovane_test/browser_pixels.hpp.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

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

// The @font-face rules of the Outfit faces the product embeds (regular 400, semibold 600),
// from fontDir (build/fonts).
function outfitFaces(fontDir) {
  return [['Outfit_400Regular.ttf', 400], ['Outfit_600SemiBold.ttf', 600]].map(([file, weight]) => {
    if (!fs.existsSync(path.join(fontDir, file))) throw new Error('missing ' + file + ' (run scripts/install-deps.sh)');
    return `@font-face { font-family: Outfit; font-weight: ${weight}; src: url("file://${path.join(fontDir, file)}") }\n`;
  }).join('');
}

// Renders the page `html` in a window of window = [width, height] and writes its top left
// crop = [width, height] to `out`. Small windows do not lay out at their size in headless
// mode: a small page is rendered in a larger window and cropped.
function screenshot(chromium, html, window, crop, out) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'browser-shot-'));
  try {
    const file = path.join(work, 'page.html');
    const shot = path.join(work, 'shot.png');
    fs.writeFileSync(file, html);
    fs.writeFileSync(path.join(work, 'fonts.conf'), FONTCONFIG);
    execFileSync(chromium, [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--hide-scrollbars',
      '--force-device-scale-factor=1', '--allow-file-access-from-files', '--virtual-time-budget=2000',
      '--user-data-dir=' + path.join(work, 'profile'), `--window-size=${window[0]},${window[1]}`,
      '--screenshot=' + shot, 'file://' + file,
    ], {stdio: ['ignore', 'ignore', 'ignore'],
        env: Object.assign({}, process.env, {FONTCONFIG_FILE: path.join(work, 'fonts.conf')})});
    execFileSync('convert', [shot, '-crop', `${crop[0]}x${crop[1]}+0+0`, '+repage', '-strip', 'PNG24:' + out]);
  } finally {
    fs.rmSync(work, {recursive: true, force: true, maxRetries: 5});
  }
}

module.exports = { outfitFaces, screenshot };
