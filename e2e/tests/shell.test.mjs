// The shell end to end: the exe under Wine, the page in Chromium.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { artifactPath, bridgeFetch, openApp, spawnExe } from '../harness.mjs';

let session;

before(async () => {
  session = await openApp();
});

after(async () => {
  await session?.stop();
});

// Runs in the page: a command through the bridge, as the front end sends it.
async function pageInvoke(page, command, args = {}) {
  return page.evaluate(
    async ({ command, args }) => {
      const token = sessionStorage.getItem('marsolin.bridgeToken');
      const res = await fetch(`/ipc/${command}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Marsolin-Token': token },
        body: JSON.stringify(args),
      });
      return { status: res.status, body: await res.json() };
    },
    { command, args },
  );
}

test('the page is served, with the token moved out of the address', async () => {
  const { page, app } = session;
  assert.equal(await page.title(), 'Marsolin');
  assert.equal(new URL(page.url()).hash, '');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('marsolin.bridgeToken')), app.token);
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
  const event = await page.evaluate(async () => {
    const token = sessionStorage.getItem('marsolin.bridgeToken');
    const res = await fetch('/events', { headers: { 'X-Marsolin-Token': token } });
    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    let text = '';
    // Waits for the stream's greeting so the event below cannot come before it.
    while (!text.includes(': connected')) text += decoder.decode((await reader.read()).value, { stream: true });
    fetch('/ipc/enhanced_delete_files', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Marsolin-Token': token },
      body: JSON.stringify({ paths: ['C:\\marsolin-e2e-missing\\nothing.tmp'] }),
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
  });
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

test('a reload keeps local storage and the bridge token', async () => {
  const { page, app } = session;
  await page.evaluate(() => localStorage.setItem('varnwick-theme', 'light'));
  await page.reload();
  assert.equal(await page.evaluate(() => localStorage.getItem('varnwick-theme')), 'light');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('marsolin.bridgeToken')), app.token);
  assert.equal((await pageInvoke(page, 'format_size', { bytes: 0 })).status, 200);
});

test('the window operations answer and a screenshot is kept', async () => {
  const { page } = session;
  const windowOp = (op, body = {}) =>
    page.evaluate(
      async ({ op, body }) => {
        const token = sessionStorage.getItem('marsolin.bridgeToken');
        const res = await fetch(`/window/${op}`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Marsolin-Token': token },
          body: JSON.stringify(body),
        });
        return res.json();
      },
      { op, body },
    );
  assert.deepEqual(await windowOp('set_size', { width: 1200, height: 800 }), { ok: null });
  assert.deepEqual(await windowOp('inner_size'), { ok: { width: 1200, height: 800 } });
  assert.deepEqual(await windowOp('is_maximized'), { ok: false });
  await page.setViewportSize({ width: 1200, height: 800 });
  await page.screenshot({ path: artifactPath('shell.png') });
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
