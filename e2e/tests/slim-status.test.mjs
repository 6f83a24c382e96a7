// The slimming list and the hibernation switch through the real exe: the
// five items of get_system_slim_status, disable_hibernation and
// enable_hibernation running a stand-in powercfg that changes the prefix's
// Power key and C:\hiberfil.sys as the real one does, with every
// "system-slim:progress" event read from the bridge's stream, and the
// virtual-memory dialog that Wine does not have.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { closeSync, existsSync, ftruncateSync, openSync, rmSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { invokeWithEvents } from '../events.mjs';
import { buildFolder, invoke } from '../harness.mjs';
import { pageFixture } from '../page-fixture.mjs';
import { installStandInTool } from '../stand-in-tool.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const POWER = 'HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power';
const KEYS = ['item_id', 'phase', 'message', 'percent', 'status', 'elapsed_ms'];
const hiberfil = join(buildFolder(), 'wine', 'prefix', 'drive_c', 'hiberfil.sys');

function wineReg(args) {
  const done = spawnSync('bash', [join(repo, 'scripts', 'wine-run.sh'), buildFolder(), 'reg', ...args], { encoding: 'utf8' });
  if (done.status !== 0 && args[0] === 'add') throw new Error(`reg ${args.join(' ')}: ${done.stderr}`);
}

function makeHiberfil(bytes) {
  const fd = openSync(hiberfil, 'w');
  ftruncateSync(fd, bytes);
  closeSync(fd);
}

const fx = pageFixture('slim-status');
let app;
let powercfg;

before(async () => {
  fx.reset();
  powercfg = installStandInTool('powercfg');
  app = await fx.start();
});

after(async () => {
  await app?.stop();
  powercfg?.remove();
  wineReg(['delete', POWER, '/v', 'HibernateEnabled', '/f']);
  rmSync(hiberfil, { force: true });
  fx.remove();
});

async function switchHibernation(command, last) {
  const done = (list) => list.some((p) => p.phase === last);
  const { answer, failure, events } = await invokeWithEvents(app, 'system-slim:progress', command, {}, done, KEYS);
  for (let i = 1; i < events.length; i += 1) assert.ok(events[i].elapsed_ms >= events[i - 1].elapsed_ms);
  return { answer, failure, events: events.map((p) => [p.item_id, p.phase, p.message, p.percent, p.status]) };
}

test('get_system_slim_status lists the five items in order', async () => {
  const status = await invoke(app, 'get_system_slim_status', { forceRefresh: null });
  assert.equal(status.is_admin, true);
  assert.deepEqual(status.items.map((i) => i.id), ['hibernation', 'winsxs', 'winsxs_resetbase', 'pagefile', 'search_index']);
  const pagefile = status.items[3];
  assert.equal(pagefile.size, 77 * 1024 * 1024);
  assert.equal(status.items[4].status_text, '未检测到 Windows Search 服务');
  const counted = status.items.filter((i) => i.enabled).reduce((sum, i) => sum + i.size, 0);
  assert.equal(status.total_reclaimable, counted);
});

test('disable_hibernation: preparing, waiting, done; the file is gone and the item reads off', async () => {
  wineReg(['add', POWER, '/v', 'HibernateEnabled', '/t', 'REG_DWORD', '/d', '1', '/f']);
  makeHiberfil(64 * 1024 * 1024);
  powercfg.script(`reg-dword ${POWER} HibernateEnabled 0\nremove-file C:\\hiberfil.sys\n`);

  const { answer, failure, events } = await switchHibernation('disable_hibernation', 'done');
  assert.equal(failure, undefined);
  assert.equal(answer, '休眠功能已成功关闭，hiberfil.sys 文件将被删除');
  assert.deepEqual(events, [
    ['hibernation', 'preparing', '正在关闭休眠...', 10, 'running'],
    ['hibernation', 'waiting', '命令已执行，正在等待系统释放 hiberfil.sys（文件较大，通常需要几秒）...', 70, 'running'],
    ['hibernation', 'done', '休眠已关闭', 100, 'done'],
  ]);
  assert.equal(existsSync(hiberfil), false);
  const status = await invoke(app, 'get_system_slim_status', {});
  assert.equal(status.items[0].enabled, false);
  assert.equal(status.items[0].action_text, '开启休眠');
});

test('enable_hibernation: the stand-in makes the file, the item reads on with its size', async () => {
  powercfg.script(`reg-dword ${POWER} HibernateEnabled 1\nsparse-file 1073741824 C:\\hiberfil.sys\n`);
  const { answer, events } = await switchHibernation('enable_hibernation', 'done');
  assert.equal(answer, '休眠功能已成功开启');
  assert.deepEqual(events.map((e) => e[1]), ['preparing', 'waiting', 'done']);
  assert.equal(statSync(hiberfil).size, 1073741824);
  const status = await invoke(app, 'get_system_slim_status', {});
  assert.equal(status.items[0].enabled, true);
  assert.equal(status.items[0].size, 1073741824);
});

test('a powercfg failing with text on standard output only: "关闭休眠失败: " and no done or error event', async () => {
  powercfg.script('out-text Hibernation failed with the following error\\r\\n\nexit 1\n');
  const { failure, events } = await switchHibernation('disable_hibernation', 'preparing');
  assert.equal(failure, '关闭休眠失败: ');
  assert.deepEqual(events, [['hibernation', 'preparing', '正在关闭休眠...', 10, 'running']]);
});

test('open_virtual_memory_settings without the dialog in the prefix gives the system\'s reason', async () => {
  await assert.rejects(invoke(app, 'open_virtual_memory_settings'), (e) => {
    assert.match(e.message, /^无法打开系统设置: .+/);
    return true;
  });
});

test('rebuild_search_index under Wine, where Windows Search is not registered, answers the COM failure', async () => {
  await assert.rejects(invoke(app, 'rebuild_search_index'), (e) => {
    assert.match(e.message, /^重建索引失败: .+（请确认 Windows Search 服务已启用）$/);
    return true;
  });
});

test('a forceRefresh that is not a Boolean is refused before the body runs', async () => {
  await assert.rejects(invoke(app, 'get_system_slim_status', { forceRefresh: 'yes' }), (e) => {
    assert.match(e.message, /forceRefresh/);
    return true;
  });
});
