#!/usr/bin/env node
// Times in headless Chromium what BM_RelayoutAfterTextChange* time in our engine: the pages of
// pages.py with the same style sheets and the Outfit fonts, the text of the paragraph with id
// "target" set to one of two texts in turn, then layout forced (style and layout, no paint).
//
// After a warm-up the changes run in REPETITIONS repetitions of at least MIN_SECONDS each; per
// change, each repetition gives
//   - cpu_us: the CPU time of every thread of every Chromium process (browser, renderers, GPU,
//     utilities: /proc/<pid>/task/*/schedstat of the processes SystemInfo.getProcessInfo lists),
//     read before and after the repetition;
//   - wall_us: performance.now() around the repetition's loop in the page;
//   - main_us: the renderer main thread's CPU time (Performance.getMetrics "ThreadTime").
// and the medians over the repetitions are reported. The fonts are FontFace objects made from
// the font files' bytes, ready before the first layout. Talks to Chromium over
// --remote-debugging-pipe (chromium_pipe.js, no packages needed).
//
//   node chromium_relayout.js BUILD_DIR [chromium]
// BUILD_DIR holds bench-pages/ (the bench_pages target), frelm-data/bootstrap.css
// (packages/frelm/tests/data/fetch-bootstrap.sh) and fonts/ (the Outfit fonts).
// Prints one JSON line per page: {"page", "elements", "changes", "cpu_us", "wall_us", "main_us",
// "fonts", "chromium"} (changes: per repetition).
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');
const { launch } = require('./chromium_pipe.js');

const build = path.resolve(process.argv[2] || 'build/release');
const chromium = process.argv[3] || '/usr/bin/chromium';
const fontDir = fs.existsSync(path.join(build, 'fonts')) ? path.join(build, 'fonts')
                                                          : path.resolve(__dirname, '../../build/fonts');
const REPETITIONS = 9, MIN_SECONDS = 0.5, WARMUP = 100;

const FONTS = [['Outfit_400Regular.ttf', '400'], ['Outfit_600SemiBold.ttf', '600']];
const BOOTSTRAP_FONTS = ':root { --bs-body-font-family: Outfit; --bs-font-sans-serif: Outfit } body { font-family: Outfit }';

// Defines relayout.ready (a promise: the fonts are loaded and the page laid out once) and
// relayout.run(n): n text changes, each followed by a forced layout; returns the wall time in ms.
function pageScript() {
  const fonts = FONTS.map(([file, weight]) =>
    `[${JSON.stringify(fs.readFileSync(path.join(fontDir, file)).toString('base64'))}, '${weight}']`);
  return `
window.relayout = (() => {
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
  const ready = Promise.all(faces.map((f) => f.load())).then(() => {
    document.body.offsetHeight;
    return { elements: document.getElementsByTagName('*').length - 1, fonts: faces.map((f) => f.status).join(',') };
  });
  const run = (n) => {
    const t0 = performance.now();
    for (let i = 0; i < n; i++) change();
    return performance.now() - t0;
  };
  return { ready, run };
})();
`;
}

// CPU seconds of every thread of the given processes (threads that ended are not counted:
// the browser's threads live as long as it does).
function cpuSeconds(pids) {
  let ns = 0;
  for (const pid of pids) {
    let tasks = [];
    try { tasks = fs.readdirSync(`/proc/${pid}/task`); } catch { continue; }
    for (const tid of tasks) {
      try { ns += Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]); } catch { /* ended */ }
    }
  }
  return ns * 1e-9;
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[s.length >> 1]; };
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

async function run(name, markup, css, width, height) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'relayout-'));
  const page = path.join(work, name + '.html');
  // The elements counted are those of our benchmark's document: html, head, style, body and
  // the markup's (the script is left out).
  fs.writeFileSync(page, `<!doctype html><html><head><style>${css}</style></head><body>${markup.trim()}` +
                             `<script>${pageScript()}</script></body></html>`);
  const browser = launch(chromium, pathToFileURL(page).href, work,
                         ['--font-render-hinting=none', `--window-size=${width},${height}`]);
  const { send } = browser;
  try {
    const deadline = Date.now() + 60000;
    const sessionId = await browser.attachToPage(deadline);
    const evaluate = async (expression) => {
      const r = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true }, sessionId);
      if (r.exceptionDetails) throw new Error(JSON.stringify(r.exceptionDetails));
      return r.result.value;
    };
    while ((await evaluate('typeof relayout')) !== 'object') {
      if (Date.now() > deadline) throw new Error('the page did not load');
      await sleep(100);
    }
    const { elements, fonts } = await evaluate('relayout.ready');
    await send('Performance.enable', {}, sessionId);
    const mainThread = async () => (await send('Performance.getMetrics', {}, sessionId)).metrics
      .find((m) => m.name === 'ThreadTime').value;
    const pids = (await send('SystemInfo.getProcessInfo')).processInfo.map((p) => p.id);

    // warm up for a second, then size the repetitions from the last warm-up batch's pace
    let warm = 0;
    for (const start = Date.now(); Date.now() - start < 1000;) warm = await evaluate(`relayout.run(${WARMUP})`);
    const changes = Math.max(WARMUP, Math.ceil((MIN_SECONDS * 1000 * WARMUP) / Math.max(warm, 1e-3)));
    const cpu = [], wall = [], main = [];
    for (let r = 0; r < REPETITIONS; r++) {
      const cpu0 = cpuSeconds(pids), main0 = await mainThread();
      const ms = await evaluate(`relayout.run(${changes})`);
      const main1 = await mainThread(), cpu1 = cpuSeconds(pids);
      cpu.push(((cpu1 - cpu0) * 1e6) / changes);
      main.push(((main1 - main0) * 1e6) / changes);
      wall.push((ms * 1000) / changes);
    }
    return { page: name, elements, changes, cpu_us: median(cpu), wall_us: median(wall), main_us: median(main), fonts };
  } catch (e) {
    throw new Error(name + ': ' + e.message);
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  }
}

async function main() {
  const version = execFileSync(chromium, ['--version'], { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
  const pages = path.join(build, 'bench-pages');
  const read = (f) => fs.readFileSync(f, 'utf8');
  const results = [
    await run('cards', read(path.join(pages, 'cards.html')), read(path.join(pages, 'cards.css')), 620, 330),
    await run('bootstrap', read(path.join(pages, 'bootstrap.html')),
              read(path.join(build, 'frelm-data', 'bootstrap.css')) + BOOTSTRAP_FONTS, 1200, 800),
  ];
  for (const r of results) console.log(JSON.stringify(Object.assign(r, { chromium: version })));
}

main().catch((e) => { console.error(e.message); process.exit(1); });
