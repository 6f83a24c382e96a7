// The shell end to end: the exe under Wine, the page in Chromium.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { bridgeFetch, launchBrowser, openApp, screenshot, spawnExe, startApp } from '../harness.mjs';
import { until } from '../wait.mjs';

let session;

before(async () => {
  session = await openApp();
});

after(async () => {
  await session?.stop();
});

// Runs in the page: a command through the bridge, as the front end sends it
// (the page keeps its token out of reach, so the test's own is given).
async function pageInvoke(page, command, args = {}) {
  return page.evaluate(
    async ({ command, args, token }) => {
      const res = await fetch(`/ipc/${command}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Marsolin-Token': token },
        body: JSON.stringify(args),
      });
      return { status: res.status, body: await res.json() };
    },
    { command, args, token: session.app.token },
  );
}

// Everything of the page another document could read, as one text.
const readableByOthers = (page) =>
  page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }, window.name, document.cookie]));

test('the page is served, with the launch code moved out of the address and the token kept nowhere', async () => {
  const { page, app } = session;
  assert.equal(await page.title(), 'Marsolin');
  await page.waitForSelector('.app', { timeout: 10000 });
  assert.equal(new URL(page.url()).hash, '');
  assert.ok(!(await readableByOthers(page)).includes(app.token));
});

test('a command is answered through the bridge', async () => {
  assert.deepEqual(await pageInvoke(session.page, 'format_size', { bytes: 1536 }), {
    status: 200,
    body: { ok: '1.50 KB' },
  });
  const unknown = await pageInvoke(session.page, 'no_such_command');
  assert.deepEqual(unknown.body, { err: 'Command no_such_command not found' });
});

test('an event reaches the page', async () => {
  const { page } = session;
  const event = await page.evaluate(async (token) => {
    const res = await fetch('/events', { headers: { 'X-Marsolin-Token': token } });
    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    let text = '';
    // Waits for the stream's greeting so the event below cannot come before it.
    while (!text.includes(': connected')) text += decoder.decode((await reader.read()).value, { stream: true });
    fetch('/ipc/enhanced_delete_files', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Marsolin-Token': token },
      // A missing file in a junk root: the junk screen's delete refuses any other place.
      body: JSON.stringify({ paths: ['C:\\windows\\temp\\marsolin-e2e-missing\\nothing.tmp'] }),
    });
    // Other events (the page's own window changes) may come first.
    for (;;) {
      for (const m of text.matchAll(/^data: (.*)$/gm)) {
        const event = JSON.parse(m[1]);
        if (event.event === 'junk-clean:delete-progress') {
          reader.cancel();
          return event;
        }
      }
      text += decoder.decode((await reader.read()).value, { stream: true });
    }
  }, session.app.token);
  assert.equal(event.event, 'junk-clean:delete-progress');
  assert.equal(event.payload.phase, 'preparing');
  assert.equal(event.payload.total_count, 1);
});

test('requests without the token or from elsewhere are refused', async () => {
  const { app, page } = session;
  for (const [what, options] of [
    ['no token', { token: null, body: { bytes: 1 } }],
    ['wrong token', { token: 'f'.repeat(64), body: { bytes: 1 } }],
    ['foreign origin', { body: { bytes: 1 }, headers: { Origin: 'http://evil.example' } }],
  ]) {
    const res = await bridgeFetch(app, '/ipc/format_size', options);
    assert.equal(res.status, 403, what);
    assert.deepEqual(await res.json(), { err: 'forbidden' }, what);
  }
  // From the page itself, a request that forgets the header is refused too.
  const status = await page.evaluate(async () => (await fetch('/ipc/format_size', { method: 'POST', body: '{}' })).status);
  assert.equal(status, 403);
});

test('a reload by the user keeps local storage and asks for a new launch; a fresh code from the shell brings the page back', async () => {
  const { page, app } = session;
  await page.evaluate(() => localStorage.setItem('varnwick-theme', 'light'));
  await page.reload();
  assert.equal(await page.locator('[data-launch-expired]').textContent({ timeout: 10000 }), '本次启动已失效，请重新启动程序');
  assert.equal(await page.evaluate(() => localStorage.getItem('varnwick-theme')), 'light');
  // A new document: a change of the fragment alone would not load the page again.
  await page.goto('about:blank');
  await page.goto(await app.pageUrl());
  await page.waitForSelector('.app', { timeout: 10000 });
  assert.equal(await page.locator('[data-launch-expired]').count(), 0);
});

test('the page opened on the launch URL works; a second page on the same URL asks for a new launch and sends nothing else', async () => {
  const app = await startApp({ exchange: false });
  const browser = await launchBrowser();
  try {
    // Every request of a page to the bridge, with the status it got.
    const watch = async (page) => {
      const seen = [];
      page.on('response', (r) => {
        const { pathname } = new URL(r.url());
        if (/^\/(launch$|events$|(ipc|window|app)\/)/.test(pathname)) seen.push([pathname, r.status()]);
      });
      await page.goto(app.launchUrl);
      return seen;
    };
    const first = await (await browser.newContext()).newPage();
    const firstSeen = await watch(first);
    await first.waitForSelector('.app', { timeout: 10000 });
    assert.equal(new URL(first.url()).hash, '');
    assert.deepEqual(firstSeen[0], ['/launch', 200]);
    // The page's own start-up calls went through with the token it got.
    await until(
      () => firstSeen,
      (seen) => seen.some(([p]) => p === '/ipc/get_disk_info'),
    );
    assert.ok(firstSeen.every(([, status]) => status === 200), JSON.stringify(firstSeen));

    const second = await (await browser.newContext()).newPage();
    const secondSeen = await watch(second);
    assert.equal(await second.locator('[data-launch-expired]').textContent({ timeout: 10000 }), '本次启动已失效，请重新启动程序');
    // Time enough for anything the page would still send, in page time.
    await second.waitForFunction((t) => performance.now() - t >= 1000, await second.evaluate(() => performance.now()));
    assert.deepEqual(secondSeen, [['/launch', 403]]);
    assert.equal(await second.locator('.app').count(), 0);

    // The first page still drives the app: its close button ends it.
    await first.click('[data-window-control="close"]');
    const ended = await Promise.race([app.exited, new Promise((done) => setTimeout(() => done(null), 20000))]);
    assert.ok(ended, 'the app did not end on the page\'s close button');
  } finally {
    await browser.close().catch(() => {});
    await app.stop();
  }
});

test('the window operations answer and a screenshot is kept', async () => {
  const { page } = session;
  const windowOp = (op, body = {}) =>
    page.evaluate(
      async ({ op, body, token }) => {
        const res = await fetch(`/window/${op}`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Marsolin-Token': token },
          body: JSON.stringify(body),
        });
        return res.json();
      },
      { op, body, token: session.app.token },
    );
  assert.deepEqual(await windowOp('set_size', { width: 1200, height: 800 }), { ok: null });
  assert.deepEqual(await windowOp('inner_size'), { ok: { width: 1200, height: 800 } });
  assert.deepEqual(await windowOp('is_maximized'), { ok: false });
  await page.setViewportSize({ width: 1200, height: 800 });
  await screenshot(page, 'shell.png');
});

test('a start that fails ends with code 101 and says so', async () => {
  // Without the headless switch the shell needs Edge or Chrome, which the test prefix does not have.
  const child = spawnExe({ env: { MARSOLIN_SHELL: '' } });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const code = await new Promise((done) => child.on('exit', done));
  assert.equal(code, 101);
  assert.match(stderr, /启动应用程序时发生错误/);
});
