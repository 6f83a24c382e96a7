// The old-driver cleanup through the real exe: the stand-in program acts as
// pnputil.exe in the prefix's System32 (Wine has none) over a small driver
// store of the test's own, and the four commands answer through the bridge:
// the scan, a deletion with its backup in the admin-only home (the program
// runs elevated under Wine), the restore that adds the backed-up package
// back, and the backup folder opened in Explorer.
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { invoke } from '../harness.mjs';
import { pageFixture } from '../page-fixture.mjs';
import { installStandInTool } from '../stand-in-tool.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

const fx = pageFixture('old-drivers');
const store = join(fx.root, 'store');
// The prefix's %ProgramData%\Corvalde\Marsolin: the home of the program's elevated runs.
const backups = join(dirname(fx.root), 'ProgramData', 'Corvalde', 'Marsolin', 'driver_backups');
let app;
let pnputil;

// One package of the stand-in's store: its facts and its INF file.
function addPackage(name, info) {
  const folder = join(store, name);
  mkdirSync(join(folder, 'files'), { recursive: true });
  const lines = Object.entries(info).flatMap(([k, v]) => (Array.isArray(v) ? v.map((x) => `${k}: ${x}`) : [`${k}: ${v}`]));
  writeFileSync(join(folder, 'info.txt'), `${lines.join('\n')}\n`);
  writeFileSync(join(folder, 'files', info.OriginalName), '[Version]\n');
}

function calls() {
  const file = join(pnputil.system32, 'pnputil-calls.jsonl');
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l).args);
}

async function refused(command, args, pattern) {
  await assert.rejects(invoke(app, command, args), (e) => {
    assert.match(e.message, pattern);
    return true;
  });
}

before(async () => {
  fx.reset();
  // What an earlier run of this test left in the prefix's home is not this run's backup.
  rmSync(backups, { recursive: true, force: true });
  cpSync(join(repo, 'tests', 'support', 'pnputil'), join(fx.root, 'pnputil'), { recursive: true });
  const common = { ProviderName: 'Contoso', ClassName: 'Display', SignerName: 'Signer', FamilyId: 'display' };
  // Outranked on one device and used by none: removable.
  addPackage('oem3.inf', { ...common, OriginalName: 'old.inf', DriverVersion: '1.2.0.0', DriverPackageId: 'old.inf_1', Outranked: 1 });
  // A started device uses it.
  addPackage('oem4.inf', { ...common, OriginalName: 'new.inf', DriverVersion: '1.10.0.0', DriverPackageId: 'new.inf_1', Device: 'Started' });
  addPackage('oem5.inf', { ...common, FamilyId: 'audio', OriginalName: 'audio.inf', DriverVersion: '10.0', DriverPackageId: 'audio.inf_1' });
  pnputil = installStandInTool('pnputil');
  pnputil.script(`record pnputil-calls.jsonl\npnputil ${fx.win('store')} ${fx.win('pnputil')}\n`, ['pnputil-calls.jsonl']);
  app = await fx.start();
});

after(async () => {
  await app?.stop();
  pnputil?.remove();
  fx.remove();
});

test('scan_old_drivers lists the store with a status and a reason for each package', async () => {
  const scan = await invoke(app, 'scan_old_drivers');
  assert.equal(scan.is_admin, true);
  assert.equal(scan.total_count, 3);
  assert.equal(scan.device_match_data_available, true);
  const status = Object.fromEntries(scan.packages.map((p) => [p.published_name, [p.status, p.actionable]]));
  assert.deepEqual(status, {
    'oem3.inf': ['old_confirmed', true],
    'oem4.inf': ['in_use', false],
    'oem5.inf': ['no_newer_version', true],
  });
  const old = scan.packages.find((p) => p.published_name === 'oem3.inf');
  assert.equal(old.reason, '在 1 个设备的匹配列表中被更高排名驱动替代，当前没有设备使用此包');
  assert.match(old.driver_store_path, /^C:\\windows\\system32\\DriverStore\\FileRepository\\old\.inf_1$/i);
  assert.equal(calls()[0].slice(0, 6).join(' '), '/enum-drivers /files /ids /devices /format xml');
});

test('delete_old_drivers refuses bad names and a package in use before anything is exported', async () => {
  await refused('delete_old_drivers', {}, /publishedNames/);
  await refused('delete_old_drivers', { publishedNames: 'oem3.inf' }, /publishedNames/);
  await refused('delete_old_drivers', { publishedNames: [] }, /^未选择要清理的驱动包$/);
  await refused('delete_old_drivers', { publishedNames: ['C:\\x\\oem3.inf'] }, /^非法驱动包标识: C:\\x\\oem3\.inf$/);
  await refused('delete_old_drivers', { publishedNames: ['oem3.inf" & calc & "'] }, /^非法驱动包标识: /);
  await refused('delete_old_drivers', { publishedNames: ['oem99.inf'] }, /^驱动包 oem99\.inf 已不存在，请重新检测$/);
  await refused('delete_old_drivers', { publishedNames: ['oem3.inf', 'oem4.inf'] },
    /^驱动包 oem4\.inf 当前不满足安全清理条件: 有 1 个设备处于活动状态/);
  assert.equal(existsSync(join(backups, 'oem3.inf')), false);
  assert.ok(calls().every((args) => args[0] === '/enum-drivers' || args[0] === '/enum-devices'));
});

test('restore_all_driver_backups before any backup finds nothing to install', async () => {
  await refused('restore_all_driver_backups', {},
    /^当前驱动备份目录中没有找到 INF 文件: C:\\ProgramData\\Corvalde\\Marsolin\\driver_backups$/i);
});

test('delete_old_drivers exports, deletes and verifies; the restore adds the package back', async () => {
  const result = await invoke(app, 'delete_old_drivers', { publishedNames: [' OEM3.INF ', 'oem3.inf'] });
  assert.match(result.backup_directory, /^C:\\ProgramData\\Corvalde\\Marsolin\\driver_backups$/i);
  assert.deepEqual(result, {
    backup_directory: result.backup_directory,
    success_count: 1,
    failed_count: 0,
    needs_reboot: false,
    details: [{ published_name: 'oem3.inf', success: true, verified_removed: true, error_message: null }],
  });
  // Each deletion exports into a folder of its own, listed for the restore.
  const exports = readdirSync(join(backups, 'oem3.inf'));
  assert.equal(exports.length, 1);
  assert.match(exports[0], /^export_\d+_\d+$/);
  assert.deepEqual(readdirSync(join(backups, 'oem3.inf', exports[0])), ['old.inf']);
  assert.equal(existsSync(join(store, 'oem3.inf')), false);
  const changes = calls().filter((args) => args[0] === '/export-driver' || args[0] === '/delete-driver');
  assert.deepEqual(changes, [
    ['/export-driver', 'oem3.inf', `${result.backup_directory}\\oem3.inf\\${exports[0]}`],
    ['/delete-driver', 'oem3.inf', '/force'],
  ]);
  assert.deepEqual((await invoke(app, 'scan_old_drivers')).packages.map((p) => p.published_name), ['oem4.inf', 'oem5.inf']);

  const restored = await invoke(app, 'restore_all_driver_backups');
  assert.equal(restored.success, true);
  assert.equal(restored.backup_directory, result.backup_directory);
  assert.match(restored.message, /^已发现 1 个备份 INF。Total driver packages: {2}1\r\nAdded driver packages: {2}1$/);
  // Only the listed export goes back, one file at a time.
  assert.deepEqual(calls().at(-1), ['/add-driver', `${result.backup_directory}\\oem3.inf\\${exports[0]}\\old.inf`, '/install']);
  const again = await invoke(app, 'scan_old_drivers');
  assert.deepEqual(again.packages.map((p) => p.published_name), ['oem3.inf', 'oem4.inf', 'oem5.inf']);
  // The restore leaves the export where it was, but the package leaves the list: it is never installed twice.
  assert.deepEqual(readdirSync(join(backups, 'oem3.inf')), exports);
});

test('open_driver_backup_dir answers null once Explorer is started on the folder', async () => {
  assert.equal(await invoke(app, 'open_driver_backup_dir'), null);
  assert.equal(existsSync(backups), true);
});
