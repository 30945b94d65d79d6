#!/usr/bin/env node
// Times in headless Chromium what BM_RelayoutAfterTextChange* time in our engine: the pages of
// pages.py with the same style sheets and the Outfit fonts, the text of the paragraph with id
// "target" set to one of two texts in turn, then layout forced (style and layout, no paint).
// The page's own script runs the repetitions in batches of BATCH and takes performance.now()
// around each batch (the clock is coarse, a batch is not); it reports the median of the
// batches' per-change times, and the mean, as JSON in the document title, which --dump-dom
// prints. The fonts are FontFace objects made from the font files' bytes, ready before the
// first layout.
//
//   node chromium_relayout.js BUILD_DIR [chromium]
// BUILD_DIR holds bench-pages/ (the bench_pages target), frelm-data/bootstrap.css
// (packages/frelm/tests/data/fetch-bootstrap.sh) and fonts/ (the Outfit fonts).
// Prints one JSON line per page: {"page", "elements", "median_us", "mean_us", "fonts"}.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const build = path.resolve(process.argv[2] || 'build/release');
const chromium = process.argv[3] || '/usr/bin/chromium';
const fontDir = fs.existsSync(path.join(build, 'fonts')) ? path.join(build, 'fonts')
                                                          : path.resolve(__dirname, '../../build/fonts');
const BATCHES = 40, BATCH = 25, WARMUP = 50;

const FONTS = [['Outfit_400Regular.ttf', '400'], ['Outfit_600SemiBold.ttf', '600']];
const BOOTSTRAP_FONTS = ':root { --bs-body-font-family: Outfit; --bs-font-sans-serif: Outfit } body { font-family: Outfit }';

function pageScript() {
  const fonts = FONTS.map(([file, weight]) =>
    `[${JSON.stringify(fs.readFileSync(path.join(fontDir, file)).toString('base64'))}, '${weight}']`);
  return `
const faces = [${fonts.join(',')}].map(([data, weight]) => {
  const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
  const face = new FontFace('Outfit', bytes.buffer, { weight });
  document.fonts.add(face);
  return face;
});
const text = document.getElementById('target').firstChild;
const texts = ['Some other words', 'Changed words that wrap differently now'];
let k = 0;
const change = () => { text.data = texts[k++ & 1]; return document.body.offsetHeight; };
document.body.offsetHeight;
for (let i = 0; i < ${WARMUP}; i++) change();
const perChange = [];
for (let b = 0; b < ${BATCHES}; b++) {
  const t0 = performance.now();
  for (let i = 0; i < ${BATCH}; i++) change();
  perChange.push((performance.now() - t0) * 1000 / ${BATCH});
}
perChange.sort((a, b) => a - b);
const median = perChange[perChange.length >> 1];
const mean = perChange.reduce((a, b) => a + b, 0) / perChange.length;
document.title = JSON.stringify({ elements: document.getElementsByTagName('*').length - 1, median_us: median,
                                  mean_us: mean, fonts: faces.map((f) => f.status).join(',') });
`;
}

function run(name, markup, css, width, height) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'relayout-'));
  try {
    const page = path.join(work, name + '.html');
    // The elements counted are those of our benchmark's document: html, head, style, body and
    // the markup's (the script is left out; the title comes after the count).
    fs.writeFileSync(page, `<!doctype html><html><head><style>${css}</style></head><body>${markup.trim()}` +
                               `<script>${pageScript()}</script></body></html>`);
    const dom = execFileSync(chromium, [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--allow-file-access-from-files', '--font-render-hinting=none',
      '--user-data-dir=' + path.join(work, 'profile'), `--window-size=${width},${height}`,
      '--dump-dom', 'file://' + page,
    ], { encoding: 'utf8', maxBuffer: 1 << 28, stdio: ['ignore', 'pipe', 'ignore'] });
    const m = /<title>([^<]*)<\/title>/.exec(dom);
    if (!m) throw new Error(name + ': no result in the page title');
    const result = JSON.parse(m[1].replace(/&quot;/g, '"').replace(/&amp;/g, '&'));
    return Object.assign({ page: name }, result);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

const pages = path.join(build, 'bench-pages');
const read = (f) => fs.readFileSync(f, 'utf8');
console.log(JSON.stringify(run('cards', read(path.join(pages, 'cards.html')), read(path.join(pages, 'cards.css')), 620, 330)));
console.log(JSON.stringify(run('bootstrap', read(path.join(pages, 'bootstrap.html')),
                               read(path.join(build, 'frelm-data', 'bootstrap.css')) + BOOTSTRAP_FONTS, 1200, 800)));
