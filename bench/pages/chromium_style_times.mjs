// Records what headless Chromium takes on the bootstrap page (bootstrap_page.py): style
// from scratch, a full restyle of the existing tree, and the whole pipeline cold (style,
// layout tree and layout), each as the renderer main thread's CPU time between two
// performance marks, read from a trace. Usage:
//   node chromium_style_times.mjs <bootstrap.css> <fonts dir> <out.json> [repetitions]
// Talks to Chromium over --remote-debugging-pipe (chromium_pipe.js, no packages needed). The
// page is built through the DOM from the generator's list, so that both engines style the
// same tree.
//
// The full restyle toggles a class on the root element that a rule reads in ancestor
// position (".restyle-pass *", setting a property to the value every element of the page
// has anyway): every element's style is computed again, and comes out the same, as in the
// engine's full restyle.
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { launch } from "./chromium_pipe.js";

const [cssPath, fontDir, outPath, repsArg] = process.argv.slice(2);
if (!cssPath || !fontDir || !outPath) {
  console.error("usage: node chromium_style_times.mjs <bootstrap.css> <fonts dir> <out.json> [repetitions]");
  process.exit(2);
}
const REPS = Number(repsArg || 15);
const here = dirname(fileURLToPath(import.meta.url));
const page = JSON.parse(execFileSync("python3", [join(here, "bootstrap_page.py")], { maxBuffer: 1 << 26 }));
const css = readFileSync(cssPath, "utf8");
const font = (file) => pathToFileURL(resolve(fontDir, file)).href;

const work = mkdtempSync(join(tmpdir(), "chromium-style-"));
const html = `<!doctype html><html><head><meta charset=utf-8><style>
@font-face { font-family: Outfit; src: url("${font("Outfit_400Regular.ttf")}"); font-weight: 400 }
@font-face { font-family: Outfit; src: url("${font("Outfit_600SemiBold.ttf")}"); font-weight: 600 }
${css}
/* bootstrap_page.hpp: PAGE_EXTRA_CSS */
:root { --bs-body-font-family: Outfit; --bs-font-sans-serif: Outfit }
.restyle-pass * { text-shadow: none }
</style></head><body><script>
const PAGE = ${JSON.stringify(page)};
function build() {
  const made = [document.documentElement, document.body];
  const frag = document.createDocumentFragment();
  for (let i = 2; i < PAGE.elements.length; i++) {
    const [tag, cls, parent, text] = PAGE.elements[i];
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text) e.appendChild(document.createTextNode(PAGE.text));
    (parent === 1 ? frag : made[parent]).appendChild(e);
    made.push(e);
  }
  return { frag, last: made[made.length - 1] };
}
async function run(reps) {
  await document.fonts.load("16px Outfit");
  for (let r = 0; r < reps; r++) {
    document.body.replaceChildren();
    document.body.offsetHeight;
    const { frag, last } = build();
    performance.mark("cold-start-" + r);
    document.body.appendChild(frag);
    getComputedStyle(last).color;
    performance.mark("cold-style-end-" + r);
    document.body.offsetHeight;
    performance.mark("cold-layout-end-" + r);
    performance.mark("restyle-start-" + r);
    document.documentElement.classList.toggle("restyle-pass");
    getComputedStyle(last).color;
    performance.mark("restyle-end-" + r);
    document.body.offsetHeight;
    await new Promise((ok) => setTimeout(ok, 0));
  }
  return document.getElementsByTagName("*").length;
}
</script></body></html>`;
const pagePath = join(work, "page.html");
writeFileSync(pagePath, html);

const browser = launch("chromium", pathToFileURL(pagePath).href, work, ["--window-size=800,600"]);
const { send } = browser;

async function main() {
  const deadline = Date.now() + 30000;
  const sessionId = await browser.attachToPage(deadline);
  // the page has loaded once `run` is defined
  for (;;) {
    if (Date.now() > deadline) throw new Error("page did not load");
    const r = await send("Runtime.evaluate", { expression: "typeof run", returnByValue: true }, sessionId);
    if (r.result.value === "function") break;
    await new Promise((ok) => setTimeout(ok, 100));
  }
  const events = [];
  const complete = new Promise((ok) =>
    browser.listen((m) => {
      if (m.method === "Tracing.dataCollected") events.push(...m.params.value);
      if (m.method === "Tracing.tracingComplete") ok();
    }));
  await send("Tracing.start", {
    transferMode: "ReportEvents",
    traceConfig: { includedCategories: ["blink.user_timing", "devtools.timeline", "toplevel"] },
  });
  const r = await send("Runtime.evaluate", { expression: `run(${REPS})`, awaitPromise: true, returnByValue: true }, sessionId);
  const elementsInDocument = r.result.value;
  await send("Tracing.end");
  await complete;

  // thread CPU time (tts, µs) of each mark on the renderer main thread
  const marks = new Map();
  for (const e of events)
    if (e.cat && e.cat.includes("blink.user_timing") && /-\d+$/.test(e.name) && e.tts !== undefined)
      marks.set(e.name, e.tts);
  const updates = events.filter((e) => e.name === "UpdateLayoutTree" && e.ph === "X");
  const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
  const span = (from, to) => {
    const xs = [];
    for (let r = 0; r < REPS; r++) {
      const a = marks.get(`${from}-${r}`), b = marks.get(`${to}-${r}`);
      if (a !== undefined && b !== undefined) xs.push((b - a) / 1000);
    }
    if (xs.length === 0) throw new Error(`no thread times for ${from} .. ${to}: the trace holds no tts on the marks`);
    return { median_ms: median(xs), runs_ms: xs };
  };
  const n = page.elements.length;
  const version = execFileSync("chromium", ["--version"]).toString().trim();
  const result = {
    what: "headless Chromium, renderer main thread CPU time between performance marks, bootstrap page",
    chromium: version,
    page_digest: page.digest,
    elements: n,
    elements_in_document: elementsInDocument,
    repetitions: REPS,
    style_from_scratch: span("cold-start", "cold-style-end"),
    full_restyle: span("restyle-start", "restyle-end"),
    pipeline_cold: span("cold-start", "cold-layout-end"),
    style_recalc_element_counts: updates.map((e) => e.args?.elementCount ?? e.args?.data?.elementCount).filter((x) => x !== undefined),
  };
  for (const k of ["style_from_scratch", "full_restyle", "pipeline_cold"])
    result[k].per_element_us = (result[k].median_ms * 1000) / n;
  writeFileSync(outPath, JSON.stringify(result, null, 1) + "\n");
  console.log(JSON.stringify({
    style_from_scratch_us: result.style_from_scratch.per_element_us,
    full_restyle_us: result.full_restyle.per_element_us,
    pipeline_cold_ms: result.pipeline_cold.median_ms,
  }));
}

// Chromium writes its profile until it has exited: close waits for that.
async function finish(code) {
  await browser.close();
  rmSync(work, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  process.exit(code);
}
main().then(() => finish(0), (e) => { console.error(e.message); return finish(1); });
