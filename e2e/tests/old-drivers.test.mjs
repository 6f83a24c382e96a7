// The old-driver cleanup through the real exe: the stand-in program acts as
// pnputil.exe in the prefix's System32 (Wine has none) over a small driver
// store of the test's own, and the four commands answer through the bridge:
// the program runs elevated under Wine, so its backups and pnputil's reports
// would live in the admin-only home under %ProgramData%; Wine reads every
// folder's owner as the user, never Administrators, so the home is refused
// and each command answers with that refusal before pnputil runs or
// anything is exported (the flow itself is covered by the unit tests).
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { invoke } from '../harness.mjs';
import { pageFixture } from '../page-fixture.mjs';
import { installStandInTool } from '../stand-in-tool.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

const fx = pageFixture('old-drivers');
const store = join(fx.root, 'store');
const homeRefused = /^管理员目录 C:\\ProgramData\\Corvalde 不可信: 所有者不是 Administrators 或 SYSTEM$/i;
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

test('scan_old_drivers answers the home\'s refusal before pnputil runs', async () => {
  await refused('scan_old_drivers', {}, homeRefused);
  assert.deepEqual(calls(), []);
});

test('delete_old_drivers refuses malformed arguments, then the home, before anything is exported', async () => {
  await refused('delete_old_drivers', {}, /publishedNames/);
  await refused('delete_old_drivers', { publishedNames: 'oem3.inf' }, /publishedNames/);
  await refused('delete_old_drivers', { publishedNames: ['oem3.inf'] }, homeRefused);
  assert.equal(existsSync(join(store, 'oem3.inf')), true);
  assert.deepEqual(calls(), []);
});

test('restore_all_driver_backups and open_driver_backup_dir answer the home\'s refusal', async () => {
  await refused('restore_all_driver_backups', {}, homeRefused);
  await refused('open_driver_backup_dir', {}, homeRefused);
  assert.deepEqual(calls(), []);
});
