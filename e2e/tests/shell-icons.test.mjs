// The shell-icon scan and the backup folder through the real exe: a This-PC
// entry and a pinned navigation-pane entry of the user, made with Wine's reg
// tool, come back from scan_shell_icons with their names, programs and
// risks; open_shell_icon_backup_dir creates the folder in the data folder;
// the This-PC entry is removed, unlocked and restored, one log line each.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { buildFolder, invoke } from '../harness.mjs';
import { pageFixture } from '../page-fixture.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const EXPLORER = 'HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer';
const pid = process.pid.toString(16).toUpperCase().padStart(12, '0');
const THIS_PC = `{5A5AE2E1-0000-4000-8000-${pid}}`;
const PANE = `{5A5AE2E2-0000-4000-8000-${pid}}`;
const made = [
  `${EXPLORER}\\MyComputer\\NameSpace\\${THIS_PC}`,
  `${EXPLORER}\\Desktop\\NameSpace\\${PANE}`,
  `HKCU\\Software\\Classes\\CLSID\\${PANE}`,
];

function wineReg(args) {
  const done = spawnSync('bash', [join(repo, 'scripts', 'wine-run.sh'), buildFolder(), 'reg', ...args], { encoding: 'utf8' });
  if (done.status !== 0 && args[0] === 'add') throw new Error(`reg ${args.join(' ')}: ${done.stdout}${done.stderr}`);
}

const fx = pageFixture('shell-icons');
let app;

before(async () => {
  fx.reset();
  wineReg(['add', made[0], '/ve', '/d', 'Baidu 同步盘', '/f']);
  wineReg(['add', made[1], '/f']);
  wineReg(['add', made[2], '/ve', '/d', 'Quark 导航', '/f']);
  wineReg(['add', made[2], '/v', 'System.IsPinnedToNameSpaceTree', '/t', 'REG_DWORD', '/d', '1', '/f']);
  app = await fx.start();
});

after(async () => {
  await app?.stop();
  for (const key of made) wineReg(['delete', key, '/f']);
  fx.remove();
});

test('scan_shell_icons lists the entries of other programs', async () => {
  const entries = await invoke(app, 'scan_shell_icons');
  assert.ok(Array.isArray(entries));
  const mine = entries.filter((e) => e.clsid === THIS_PC || e.clsid === PANE);
  assert.deepEqual(mine, [
    {
      entryKind: 'myComputer', clsid: THIS_PC, name: 'Baidu 同步盘', applicationName: '百度网盘',
      regPath: `${EXPLORER}\\MyComputer\\NameSpace\\${THIS_PC}`, hive: 'HKCU', registryView: 'default', sourcePath: null,
      riskLevel: 'safe', riskReason: '已根据外壳图标名称确认第三方应用，组件路径暂不可读，清理前会自动备份',
      isSystemProtected: false, isLocked: false,
    },
    {
      entryKind: 'navigationPane', clsid: PANE, name: 'Quark 导航', applicationName: '夸克网盘',
      regPath: `HKCU\\Software\\Classes\\CLSID\\${PANE}`, hive: 'HKCU', registryView: 'default', sourcePath: null,
      riskLevel: 'safe', riskReason: '已确认第三方导航窗格入口，操作前会自动备份固定状态',
      isSystemProtected: false, isLocked: false,
    },
  ]);
  for (const e of entries) assert.ok(e.riskLevel === 'safe' || e.riskLevel === 'locked', e.clsid);
});

test('open_shell_icon_backup_dir creates the folder and answers null', async () => {
  const folder = join(fx.root, 'app', 'data', 'reg_backups', 'shell_icons');
  assert.equal(existsSync(folder), false);
  assert.equal(await invoke(app, 'open_shell_icon_backup_dir'), null);
  assert.equal(existsSync(folder), true);
});

test('remove, unlock and restore answer and leave one log line each', async () => {
  const target = { clsid: THIS_PC.toLowerCase(), hive: 'HKCU', registryView: 'default' };
  const removed = await invoke(app, 'remove_shell_icon', { target, mode: 1 });
  assert.equal(removed.message, '节点已删除');
  assert.match(removed.backupPath, /shell_icon_my_computer_HKCU_default_5A5AE2E1-.*\.reg$/);
  assert.equal((await invoke(app, 'scan_shell_icons')).some((e) => e.clsid === THIS_PC), false);
  const unlocked = await invoke(app, 'unlock_shell_icon', { target });
  assert.equal(unlocked.message, '防复活权限已解除，当前节点内容未恢复');
  const restored = await invoke(app, 'restore_shell_icon', { target });
  assert.equal(restored.message, '注册表节点和原始 ACL 已恢复');
  const back = (await invoke(app, 'scan_shell_icons')).find((e) => e.clsid === THIS_PC);
  assert.equal(back?.name, 'Baidu 同步盘');
  await assert.rejects(invoke(app, 'remove_shell_icon', { target, mode: 7 }), /不支持的清理模式/);
  const log = readFileSync(join(fx.root, 'app', 'data', 'logs', 'shell_icons.log'), 'utf8').split('\n');
  assert.equal(log.pop(), '');
  const lines = log.map((l) => JSON.parse(l));
  assert.deepEqual(lines.map((l) => [l.operation, l.success]), [['删除', true], ['解除防复活', true], ['恢复节点', true], ['删除', false]]);
  for (const l of lines) assert.deepEqual(l.target, { ...target, entryKind: 'myComputer' });
});
