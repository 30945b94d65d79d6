// Pages rendered in headless Chromium for the tests' reference data: the generators of the
// layout fixtures and of the pixel tests' images use these, and commit what they make.
// Every run gets a fresh temporary folder (the page, its profile) that is removed after.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

// Headless, without the network services a fresh profile would start.
const HEADLESS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-background-networking',
                  '--disable-component-update', '--disable-sync', '--no-first-run'];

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

// A page in UTF-8 with the Outfit faces (outfitFaces(fontDir)) and `css` in its head, and
// `body` as its body.
function outfitPage(fontDir, css, body) {
  return '<!DOCTYPE html><html><head><meta charset="utf-8"><style>' + outfitFaces(fontDir) + css +
         '</style></head><body>' + body + '</body></html>';
}

// Calls use(work, pageFile) with `html` written to pageFile in the fresh folder `work`, and
// removes the folder when it returns (or, when it returns a promise, when that settles).
function withPage(html, use) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'headless-page-'));
  const remove = () => fs.rmSync(work, {recursive: true, force: true, maxRetries: 5});
  let result;
  try {
    const pageFile = path.join(work, 'page.html');
    fs.writeFileSync(pageFile, html);
    result = use(work, pageFile);
  } catch (e) {
    remove();
    throw e;
  }
  if (result && typeof result.then === 'function') return result.finally(remove);
  remove();
  return result;
}

// Chromium's arguments to open pageFile headless in a window of window = [width, height],
// with its profile in `work`: `flags`, then `action` (e.g. ['--dump-dom']) before the page.
function pageArgs(work, pageFile, window, flags, action) {
  return [...HEADLESS, ...flags, '--user-data-dir=' + path.join(work, 'profile'),
          `--window-size=${window[0]},${window[1]}`, ...action, 'file://' + pageFile];
}

// The page's DOM after its scripts ran, as Chromium's --dump-dom prints it.
function dumpDom(chromium, work, pageFile, window, flags = []) {
  return execFileSync(chromium, pageArgs(work, pageFile, window, flags, ['--dump-dom']),
                      {encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore']});
}

// Renders the page `html` at scale 1 in a window of window = [width, height] and writes its
// top left crop = [width, height] to `out` as a PNG without metadata (stable bytes), through
// ImageMagick's convert. Small windows do not lay out at their size in headless mode: a small
// page is rendered in a larger window and cropped.
function screenshot(chromium, html, window, crop, out) {
  withPage(html, (work, pageFile) => {
    const shot = path.join(work, 'shot.png');
    fs.writeFileSync(path.join(work, 'fonts.conf'), FONTCONFIG);
    const flags = ['--hide-scrollbars', '--force-device-scale-factor=1', '--allow-file-access-from-files',
                   '--virtual-time-budget=2000'];
    execFileSync(chromium, pageArgs(work, pageFile, window, flags, ['--screenshot=' + shot]),
                 {stdio: ['ignore', 'ignore', 'ignore'],
                  env: Object.assign({}, process.env, {FONTCONFIG_FILE: path.join(work, 'fonts.conf')})});
    execFileSync('convert', [shot, '-crop', `${crop[0]}x${crop[1]}+0+0`, '+repage', '-strip', 'PNG24:' + out]);
  });
}

// Writes <dir>/<name>.png for each of `pages` (objects with a `name`), and says so: the page
// html(page) rendered by screenshot() in a window of `window`, cropped to crop(page).
function renderPages(chromium, pages, dir, html, window, crop) {
  for (const page of pages) {
    screenshot(chromium, html(page), window, crop(page), path.join(dir, page.name + '.png'));
    console.log('rendered', page.name);
  }
}

// Writes recorded layout data as JSON, one line per box: number arrays (rects) stay on the
// line they belong to.
function writeLayoutJson(file, data) {
  const text = JSON.stringify(data, null, 1).replace(/\[\s+([-\d.,\s]+?)\s+\]/g,
                                                    (m, inner) => '[' + inner.replace(/\s+/g, ' ') + ']');
  fs.writeFileSync(file, text + '\n');
}

module.exports = { HEADLESS, outfitFaces, outfitPage, withPage, dumpDom, screenshot, renderPages, writeLayoutJson };
