// The page's side of the bridge benchmark (bench/bridge/run.py runs it):
// the real page in Chromium, started through the end-to-end harness, calls
// `format_size` with its own fetch, one call after another, over the
// connections its browser keeps alive to the program.
//
//   node bench/bridge/page.mjs <calls> [--floor]   (MARSOLIN_BUILD names the build folder)
//
// --floor: the same fetch, from a page of a small server of Node's own that
// answers at once, in the same Chromium: what the browser itself takes.
//
// Prints one JSON line: {"times": [milliseconds of each answered call], "unanswered": n}.
import http from 'node:http';

import { launchBrowser, openApp } from '../../e2e/harness.mjs';

const calls = Number(process.argv[2] ?? 200);
const floor = process.argv.includes('--floor');

// The page's own fetch, one call after another; the token goes in the header as the page sends it.
function timeCalls(page, token) {
  return page.evaluate(
    async ({ token, calls }) => {
      const times = [];
      let unanswered = 0;
      for (let i = 0; i < calls; i++) {
        const start = performance.now();
        try {
          const res = await fetch('/ipc/format_size', {
            method: 'POST',
            headers: { 'X-Marsolin-Token': token, 'Content-Type': 'application/json' },
            body: JSON.stringify({ bytes: 1024 * (i + 1) }),
          });
          const answer = await res.json();
          if (res.status === 200 && 'ok' in answer) times.push(performance.now() - start);
          else unanswered++;
        } catch {
          unanswered++;
        }
      }
      return { times, unanswered };
    },
    { token, calls },
  );
}

async function fromTheApp() {
  const session = await openApp();
  try {
    // The page's own start-up calls go first, so they are not timed with ours.
    await session.page.waitForLoadState('load');
    await session.page.waitForTimeout(3000);
    return await timeCalls(session.page, session.app.token);
  } finally {
    await session.stop();
  }
}

async function fromAServerOfNodesOwn() {
  const server = http.createServer((req, res) => {
    if (req.method !== 'POST') {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<!doctype html><title>floor</title>');
      return;
    }
    req.resume();
    req.on('end', () => {
      const body = JSON.stringify({ ok: '1 KB' });
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
      res.end(body);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    return await timeCalls(page, 'none');
  } finally {
    await browser.close();
    server.close();
  }
}

const result = floor ? await fromAServerOfNodesOwn() : await fromTheApp();
process.stdout.write(`${JSON.stringify(result)}\n`);
