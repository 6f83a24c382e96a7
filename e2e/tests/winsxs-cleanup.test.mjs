// The component-store cleanup through the real exe: cleanup_winsxs and
// cleanup_winsxs_resetbase run the stand-in DISM of the test prefix, and
// every "system-slim:progress" event is read from the bridge's stream.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { invokeWithEvents } from '../events.mjs';
import { pageFixture } from '../page-fixture.mjs';
import { installStandInDism } from '../stand-in-dism.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
// Bars redrawn by CR and ended by LF: 10, 12.9, 55.5, 150 and 100 percent.
const PROGRESS = readFileSync(join(repo, 'tests', 'system_slim', 'dism', 'cleanup_progress.txt'));
const KEYS = ['item_id', 'phase', 'message', 'percent', 'status', 'elapsed_ms'];
const CACHE = JSON.stringify({
  schema_version: 2,
  result: { reclaimable_size: 1024, cleanup_recommended: true, reclaimable_packages: 1, analysis_succeeded: true },
  cached_at_unix: Math.floor(Date.now() / 1000),
});

const fx = pageFixture('winsxs');
const cacheFile = join(fx.root, 'app', 'data', 'system_slim_winsxs.json');
let app;
let dism;

before(async () => {
  fx.reset();
  dism = installStandInDism();
  app = await fx.start();
});

after(async () => {
  await app?.stop();
  dism?.remove();
  fx.remove();
});

function cleanup(command, last) {
  const done = (list) => list.some((p) => p.phase === last);
  return invokeWithEvents(app, 'system-slim:progress', command, {}, done, KEYS);
}

test('cleanup_winsxs: preparing, rising percentages capped at 100, done; the cache file goes', async () => {
  dism.script('record dism.jsonl\nout progress.txt\nexit 0\n', { 'progress.txt': PROGRESS });
  writeFileSync(cacheFile, CACHE);

  const { answer, failure, events } = await cleanup('cleanup_winsxs', 'done');
  assert.equal(failure, undefined);
  assert.equal(answer, '系统组件存储清理完成');
  const seen = events.map((p) => [p.item_id, p.phase, p.message, p.percent, p.status]);
  assert.deepEqual(seen, [
    ['winsxs', 'preparing', '正在准备组件存储清理。该步骤可能持续数分钟，请保持程序运行...', 0, 'running'],
    ['winsxs', 'running', '正在处理组件存储: 10%', 10, 'running'],
    ['winsxs', 'running', '正在处理组件存储: 12%', 12, 'running'],
    ['winsxs', 'running', '正在处理组件存储: 55%', 55, 'running'],
    ['winsxs', 'running', '正在处理组件存储: 150%', 100, 'running'],
    ['winsxs', 'done', '组件存储清理完成', 100, 'done'],
  ]);
  for (let i = 1; i < events.length; i += 1) assert.ok(events[i].elapsed_ms >= events[i - 1].elapsed_ms);
  assert.equal(existsSync(cacheFile), false, 'the analysis cache survived a successful cleanup');
  const recorded = JSON.parse(readFileSync(join(dism.system32, 'dism.jsonl'), 'utf8').trim().split('\n').at(-1));
  assert.deepEqual(recorded.args, ['/english', '/online', '/cleanup-image', '/startcomponentcleanup']);
});

test('cleanup_winsxs_resetbase failing without output: "清理失败: ", its item id on every event, the cache kept', async () => {
  dism.script('record dism.jsonl\nexit 5\n');
  writeFileSync(cacheFile, CACHE);

  const { answer, failure, events } = await cleanup('cleanup_winsxs_resetbase', 'error');
  assert.equal(answer, undefined);
  assert.equal(failure, '清理失败: ');
  const seen = events.map((p) => [p.item_id, p.phase, p.message, p.percent, p.status]);
  assert.deepEqual(seen, [
    ['winsxs_resetbase', 'preparing', '正在准备组件基线压缩。该步骤可能持续数分钟，请保持程序运行...', 0, 'running'],
    ['winsxs_resetbase', 'error', '清理失败: ', 0, 'error'],
  ]);
  assert.equal(readFileSync(cacheFile, 'utf8'), CACHE);
  const recorded = JSON.parse(readFileSync(join(dism.system32, 'dism.jsonl'), 'utf8').trim().split('\n').at(-1));
  assert.equal(recorded.args.at(-1), '/resetbase');
});
