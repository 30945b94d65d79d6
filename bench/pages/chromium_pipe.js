// A headless Chromium driven through its DevTools protocol over --remote-debugging-pipe (no
// packages needed): the browser reads commands on its fd 3 and writes replies and events on
// its fd 4, each message JSON ended by a NUL. Used by chromium_relayout.js (require) and
// chromium_style_times.mjs (import).
'use strict';
const { spawn } = require('child_process');
const path = require('path');

// Headless, without the network services a fresh profile would start; the pages are files
// that may read other files (fonts).
const HEADLESS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync',
                  '--allow-file-access-from-files'];

// Starts `chromium` showing `url` with `flags` added and its profile in <work>/profile. Returns
//   - send(method, params, sessionId): a promise of the command's result, rejected with the
//     protocol's error or when the browser has exited;
//   - listen(fn): fn gets every other message (the events);
//   - attachToPage(deadline): the session id of the first page target showing a file, waited
//     for until `deadline` (a Date.now() value);
//   - close(): closes the browser and resolves once it has exited (it writes its profile until
//     then), killing it if it has not within 10 s.
function launch(chromium, url, work, flags = []) {
  const proc = spawn(chromium, [...HEADLESS, ...flags, '--user-data-dir=' + path.join(work, 'profile'),
                                '--remote-debugging-pipe', url],
                     { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  proc.stderr.on('data', () => {});
  const toBrowser = proc.stdio[3], fromBrowser = proc.stdio[4];
  let nextId = 1, pending = '', gone = null;
  const waiting = new Map();
  const listeners = [];
  // A browser that has exited answers nothing more: whatever waits for it fails.
  const exited = new Promise((ok) => proc.once('exit', (code, signal) => {
    gone = new Error(`${chromium} exited (${signal || 'code ' + code})`);
    for (const { fail } of waiting.values()) fail(gone);
    waiting.clear();
    ok();
  }));
  toBrowser.on('error', () => {});  // a write after the exit; the exit is what is reported
  fromBrowser.on('data', (chunk) => {
    pending += chunk.toString('utf8');
    let end;
    while ((end = pending.indexOf('\0')) >= 0) {
      const msg = JSON.parse(pending.slice(0, end));
      pending = pending.slice(end + 1);
      if (msg.id && waiting.has(msg.id)) {
        const { ok, fail } = waiting.get(msg.id);
        waiting.delete(msg.id);
        msg.error ? fail(new Error(JSON.stringify(msg.error))) : ok(msg.result);
      } else {
        for (const listener of listeners) listener(msg);
      }
    }
  });
  const send = (method, params = {}, sessionId) => {
    if (gone) return Promise.reject(gone);
    const id = nextId++;
    const msg = { id, method, params };
    if (sessionId) msg.sessionId = sessionId;
    toBrowser.write(JSON.stringify(msg) + '\0');
    return new Promise((ok, fail) => waiting.set(id, { ok, fail }));
  };
  const listen = (fn) => listeners.push(fn);
  const attachToPage = async (deadline) => {
    for (;;) {
      const { targetInfos } = await send('Target.getTargets');
      const target = targetInfos.find((t) => t.type === 'page' && t.url.startsWith('file:'));
      if (target) return (await send('Target.attachToTarget', { targetId: target.targetId, flatten: true })).sessionId;
      if (Date.now() > deadline) throw new Error('no page target');
      await new Promise((ok) => setTimeout(ok, 100));
    }
  };
  const close = async () => {
    send('Browser.close').catch(() => {});
    const timer = setTimeout(() => proc.kill(), 10000);
    await exited;
    clearTimeout(timer);
  };
  return { send, listen, attachToPage, close };
}

module.exports = { launch };
