// The program ends when its window closes, whatever is still running: an
// idle app, a scan in progress, a picker the user never answers.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { bridgeFetch, buildFolder, startApp } from '../harness.mjs';

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
// Far more than the program needs; a process that waits for its work never gets there.
const k_end_within_ms = 15000;

const apps = [];
after(async () => {
  for (const app of apps) await app.stop();
});

async function start(options) {
  const app = await startApp(options);
  apps.push(app);
  return app;
}

async function closeAndSeeItEnd(app) {
  // The answer may or may not make it out before the process is gone.
  await bridgeFetch(app, '/window/close', { body: {} }).catch(() => null);
  const ended = await Promise.race([app.exited, sleep(k_end_within_ms).then(() => null)]);
  assert.ok(ended, `marsolin.exe still runs ${k_end_within_ms} ms after its window closed`);
  assert.equal(ended.code, 0);
}

// Resolves once the event stream carries `name`.
async function waitForEvent(app, name) {
  const res = await bridgeFetch(app, '/events', { method: 'GET' });
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let text = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (done) throw new Error(`event stream ended before ${name}`);
    text += decoder.decode(value, { stream: true });
    if (text.includes(`"event":"${name}"`)) {
      reader.cancel().catch(() => {});
      return;
    }
  }
}

test('an idle app ends when its window closes', async () => {
  await closeAndSeeItEnd(await start());
});

test('a scan still running does not keep the app alive', async () => {
  const app = await start();
  const progress = waitForEvent(app, 'hotspot-scan:progress');
  const scan = bridgeFetch(app, '/ipc/scan_hotspot', { body: { driveLetter: 'C', fullScan: true } }).catch(() => null);
  await progress;
  await closeAndSeeItEnd(app);
  await scan;
});

test('a picker left open does not keep the app alive', async () => {
  const tag = `e2e-exit-${process.pid}`;
  const root = join(buildFolder(), 'wine', 'prefix', 'drive_c', tag);
  mkdirSync(root, { recursive: true });
  writeFileSync(join(root, 'dialogs.json'), JSON.stringify({ hold: true }));
  try {
    const app = await start({
      exe: join(buildFolder(), 'tests', 'e2e_support', 'marsolin_scripted.exe'),
      env: { MARSOLIN_SCRIPTED_DIALOGS: `C:\\${tag}\\dialogs.json` },
    });
    const picking = bridgeFetch(app, '/ipc/pick_folder_dialog', { body: {} })
      .then((r) => r.json())
      .catch((e) => ({ gone: String(e) }));
    const calls = join(root, 'dialogs.json.calls');
    for (let i = 0; i < 300; i++) {
      let logged = '';
      try {
        logged = readFileSync(calls, 'utf8');
      } catch {
        // not yet written
      }
      if (logged.includes('"picker":"folder"')) break;
      await sleep(100);
    }
    assert.match(readFileSync(calls, 'utf8'), /"picker":"folder"/);
    await closeAndSeeItEnd(app);
    const answer = await picking;
    assert.ok(!('ok' in answer), `the picker answered ${JSON.stringify(answer)}`);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
