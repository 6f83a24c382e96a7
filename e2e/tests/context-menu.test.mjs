// Context-menu entries and shell-menu items through the real exe: verbs
// seeded with Wine's reg tool are scanned, one whose program is gone is
// deleted after the program copied it into the data folder (and Wine's reg
// import brings it back), bad requests are refused, and a user verb is
// switched off and on again.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { buildFolder, invoke } from '../harness.mjs';
import { pageFixture } from '../page-fixture.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const tag = `e2e-cm-${process.pid}`;
const GONE = `Software\\Classes\\*\\shell\\${tag}-gone`;
const TOGGLE = `Software\\Classes\\Directory\\shell\\${tag}-toggle`;

// Asynchronous, so the bridge's idle connection is seen closing meanwhile
// (a blocked event loop would hand the next request a dead socket).
function wineReg(args) {
  return new Promise((done, fail) => {
    const child = spawn('bash', [join(repo, 'scripts', 'wine-run.sh'), buildFolder(), 'reg', ...args], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('close', (status) => {
      if (status !== 0 && ['add', 'import'].includes(args[0])) fail(new Error(`reg ${args.join(' ')}: ${stdout}${stderr}`));
      else done({ status, stdout, stderr });
    });
  });
}

const fx = pageFixture('context-menu');
const backups = join(fx.root, 'app', 'data', 'reg_backups');
let app;

async function removeKeys() {
  await wineReg(['delete', `HKCU\\${GONE}`, '/f']);
  await wineReg(['delete', `HKCU\\${TOGGLE}`, '/f']);
}

before(async () => {
  fx.reset();
  await removeKeys();
  await wineReg(['add', `HKCU\\${GONE}`, '/v', 'MUIVerb', '/d', `${tag} 已卸载的程序`, '/f']);
  await wineReg(['add', `HKCU\\${GONE}\\command`, '/ve', '/d', `"${fx.win('gone\\tool.exe')}" "%1"`, '/f']);
  await wineReg(['add', `HKCU\\${TOGGLE}`, '/ve', '/d', `${tag} 开关`, '/f']);
  await wineReg(['add', `HKCU\\${TOGGLE}`, '/v', 'LegacyDisable', '/t', 'REG_DWORD', '/d', '1', '/f']);
  app = await fx.start();
});

after(async () => {
  await app?.stop();
  await removeKeys();
  fx.remove();
});

test('scan_context_menu lists the seeded verb as missing', async () => {
  const scan = await invoke(app, 'scan_context_menu');
  assert.equal(scan.invalid_count, scan.entries.filter((e) => e.exe_status === 'missing').length);
  const entry = scan.entries.find((e) => e.reg_subpath === GONE);
  assert.deepEqual(entry, {
    id: `HKCU||${GONE}`,
    display_name: `${tag} 已卸载的程序`,
    key_name: `${tag}-gone`,
    registry_path: `HKCU\\${GONE}`,
    reg_root: 'HKCU',
    reg_subpath: GONE,
    scope: 'file',
    icon_path: null,
    command: `"${fx.win('gone\\tool.exe')}" "%1"`,
    exe_path: fx.win('gone\\tool.exe'),
    exe_status: 'missing',
    needs_admin: false,
    is_system_protected: false,
    risk_level: 'safe',
  });
});

test('delete_context_menu_entries backs the key up, deletes it and refuses what lies elsewhere', async () => {
  const result = await invoke(app, 'delete_context_menu_entries', {
    entries: [
      { id: 'gone', reg_root: 'HKCU', reg_subpath: GONE },
      { id: 'deeper', reg_root: 'HKCU', reg_subpath: `${GONE}\\command` },
      { id: 'root', reg_root: 'hkcu', reg_subpath: GONE },
    ],
  });
  assert.deepEqual(result, {
    deleted_count: 1,
    failed_count: 2,
    details: [
      { id: 'gone', success: true, error: null },
      { id: 'deeper', success: false, error: `不在允许清理的右键菜单位置内，已拒绝删除: ${GONE}\\command` },
      { id: 'root', success: false, error: '不支持的注册表根: hkcu' },
    ],
  });
  assert.equal((await wineReg(['query', `HKCU\\${GONE}`])).status, 1, 'the key is gone');
  // The data folder may hold what a first start copied from an older one.
  const files = readdirSync(backups).filter((f) => f.includes(tag));
  assert.equal(files.length, 1);
  assert.match(files[0], new RegExp(`^HKCU_Software_Classes_all_shell_${tag}-gone_\\d{8}_\\d{6}\\.reg$`));
  await wineReg(['import', fx.win(`app\\data\\reg_backups\\${files[0]}`)]);
  const back = await wineReg(['query', `HKCU\\${GONE}\\command`, '/ve']);
  assert.equal(back.status, 0);
  assert.match(back.stdout, /gone\\tool\.exe/);
});

test('a request without its fields is an argument error', async () => {
  await assert.rejects(invoke(app, 'delete_context_menu_entries', { entries: [{ id: 'x', reg_root: 'HKCU' }] }), (e) => {
    assert.equal(e.message, 'invalid args `entries` for command `delete_context_menu_entries`: missing field `reg_subpath`');
    return true;
  });
});

test('toggle_shell_menu_item switches a user verb off and on', async () => {
  const listed = async () => (await invoke(app, 'scan_shell_menu_items')).find((i) => i.location === TOGGLE);
  assert.deepEqual(await listed(), {
    id: `${tag}-toggle`,
    name: `${tag} 开关`,
    command: '',
    scope: 'directory',
    disabled: false,
    location: TOGGLE,
  });
  assert.equal(await invoke(app, 'toggle_shell_menu_item', { location: TOGGLE, enabled: false }), null);
  assert.equal((await listed()).disabled, true);
  assert.match((await wineReg(['query', `HKCU\\${TOGGLE}`, '/v', 'LegacyDisable'])).stdout, /REG_SZ/);
  assert.equal(await invoke(app, 'toggle_shell_menu_item', { location: TOGGLE, enabled: true }), null);
  assert.equal((await listed()).disabled, false);
  await assert.rejects(invoke(app, 'toggle_shell_menu_item', { location: TOGGLE.toLowerCase(), enabled: false }), /非法的注册表路径/);
});
