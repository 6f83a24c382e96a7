// A headless run gives a fresh page address for every line on its standard
// input (Enter in the terminal that runs it): the address printed at the
// start opens the page once and only for a while.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

import { bridgeFetch, buildFolder, exchangeLaunchCode, launchBrowser } from '../harness.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

test('each Enter prints a fresh address, which ends the one before and opens the page', async () => {
  const build = buildFolder();
  const child = spawn('bash', [join(repo, 'scripts', 'wine-run.sh'), build, join(build, 'src', 'marsolin.exe')], {
    env: { ...process.env, MARSOLIN_SHELL: 'headless' },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  const waiters = [];
  child.stderr.on('data', (d) => (stderr += d));
  child.stdout.on('data', (d) => {
    stdout += d;
    for (const w of waiters.splice(0)) w();
  });
  const exited = new Promise((done) => child.on('exit', done));
  /** The addresses printed so far, once there are `count` of them. */
  const addresses = async (count) => {
    const deadline = Date.now() + 60000;
    for (;;) {
      const found = [...stdout.matchAll(/^MARSOLIN_URL (\S+)\s*$/gm)].map((m) => m[1]);
      if (found.length >= count) return found;
      if (child.exitCode !== null) throw new Error(`marsolin.exe ended\n${stderr}`);
      if (Date.now() > deadline) throw new Error(`${found.length} of ${count} addresses within 60 s\n${stderr}`);
      await new Promise((done) => {
        waiters.push(done);
        setTimeout(done, 1000);
      });
    }
  };
  let app;
  let browser;
  try {
    const [first] = await addresses(1);
    const parsed = new URL(first);
    app = { origin: parsed.origin, token: undefined };
    child.stdin.write('\n');
    const [, second] = await addresses(2);
    assert.notEqual(second, first);
    assert.equal(new URL(second).origin, parsed.origin);
    // The fresh address ended the first one.
    await assert.rejects(exchangeLaunchCode(app, first), /launch code refused: HTTP 403/);

    child.stdin.write('\n');
    const [, , third] = await addresses(3);
    browser = await launchBrowser();
    const page = await browser.newPage();
    await page.goto(third);
    await page.waitForSelector('.app', { timeout: 20000 });
    // The code of the page's address was its own: a second use is refused.
    await assert.rejects(exchangeLaunchCode(app, third), /launch code refused: HTTP 403/);

    child.stdin.write('\n');
    const [, , , fourth] = await addresses(4);
    app.token = await exchangeLaunchCode(app, fourth);
  } finally {
    await browser?.close().catch(() => {});
    if (app?.token) await bridgeFetch(app, '/window/close', { body: {} }).catch(() => {});
    const ended = await Promise.race([exited, new Promise((done) => setTimeout(() => done(null), 10000))]);
    if (ended === null) {
      child.kill('SIGKILL');
      await exited;
    }
  }
});
