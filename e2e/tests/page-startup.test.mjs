// The startup-entries screen against the real exe: Run values imported into
// the prefix with Wine's reg, a Startup folder inside the fixture, turning
// per-user entries off and back on with no trusted home (see below), a
// refused Startup-folder item, a record's removal (asked, then done), a
// machine entry refused for want of the home, and the screen in each language.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { assertAccessible } from '../axe.mjs';
import { buildFolder, invoke, reloadPage, screenshot } from '../harness.mjs';
import { pageFixture } from '../page-fixture.mjs';
import { until } from '../wait.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const RUN = 'HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run';
const STARTUP = 'Microsoft/Windows/Start Menu/Programs/Startup';
const fixture = pageFixture('startup');
// The program runs elevated under Wine, so a machine entry's record would go
// to the admin-only home under %ProgramData%; Wine reads every folder's owner
// as the user, never Administrators, so the home is refused and no machine
// entry is turned off without its record. A per-user (HKCU) entry's record
// needs no home: it is kept beside the program, as an unelevated run keeps it.
const homeRefused = /^无法使用管理员目录: 管理员目录 C:\\ProgramData\\Corvalde 不可信: 所有者不是 Administrators 或 SYSTEM$/i;
const names = Array.from({ length: 21 }, (_, i) => `e2e-run-${process.pid}-${String(i).padStart(2, '0')}`);
const regText = (line) => line.replaceAll('\\', '\\\\').replaceAll('"', '\\"');
// A REG_EXPAND_SZ value's data as a .reg file writes it: its UTF-16LE bytes with the NUL.
const expandText = (line) => `hex(2):${[...Buffer.from(`${line}\0`, 'utf16le')].map((b) => b.toString(16).padStart(2, '0')).join(',')}`;
// names[4] is an expandable string, the others plain ones.
const seeded = (i) => (i === 4 ? expandText('%SystemDrive%\\nowhere\\app4.exe --tray') : `"${regText(`C:\\nowhere\\app${i}.exe --tray`)}"`);

const MACHINE_RUN = 'HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run';
const WOW_RUN = 'HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run';
const dup = `e2e-dup-${process.pid}`;
const spacer = `e2e-aaa-${process.pid}`;
const tail = `e2e-zzz-${process.pid}`;

// Imports a .reg file (UTF-16LE with its mark, as reg export writes them) with Wine's reg.
function regImport(lines, key = RUN) {
  const file = join(fixture.root, 'seed.reg');
  const text = ['Windows Registry Editor Version 5.00', '', `[${key}]`, ...lines, ''].join('\r\n');
  writeFileSync(file, Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, 'utf16le')]));
  const child = spawn('bash', [join(repo, 'scripts', 'wine-run.sh'), buildFolder(), 'reg', 'import',
    fixture.win('seed.reg')], { stdio: 'inherit' });
  return new Promise((done, fail) =>
    child.on('exit', (code) => (code === 0 ? done() : fail(new Error(`reg import ended with ${code}`)))));
}

// What Wine's reg says of a value of the user's Run key: its type and data,
// or null when it is not there.
function regQuery(name) {
  const child = spawn('bash', [join(repo, 'scripts', 'wine-run.sh'), buildFolder(), 'reg', 'query', RUN, '/v', name],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  child.stdout.on('data', (chunk) => { out += chunk; });
  return new Promise((done) => child.on('exit', () => {
    const line = out.split(/\r?\n/).map((l) => l.trim()).find((l) => l.startsWith(`${name} `));
    const match = line?.match(/^\S+\s+(REG_\w+)\s+(.*)$/);
    done(match ? { type: match[1], data: match[2] } : null);
  }));
}

let session;

before(async () => {
  fixture.reset();
  await regImport(names.map((n, i) => `"${n}"=${seeded(i)}`));
  session = await fixture.open({ vars: { APPDATA: fixture.win('roaming') } });
});

after(async () => {
  await session?.stop();
  await regImport(names.map((n) => `"${n}"=-`));
  await regImport([`"${spacer}"=-`]);
  await regImport([`"${dup}"=-`, `"${tail}"=-`], MACHINE_RUN);
  await regImport([`"${dup}"=-`], WOW_RUN);
  fixture.remove();
});

const appGroup = (page) => page.locator('.startup-group[data-kind="app"]');
const rows = (group) => group.locator('.startup-table .startup-row:not(.startup-row--head)');

async function openScreen(page) {
  await page.click('[data-nav-id="more"]');
  await page.locator('.nav-more__menu').getByText('开机启动项', { exact: true }).click();
  await page.locator('.startup-screen').waitFor();
}

async function summaryOf(app) {
  const list = await invoke(app, 'scan_startup_entries');
  const count = (k) => list.filter((e) => e.kind === k).length;
  return { list, apps: count('app'), services: count('service'), tasks: count('task') };
}

test('twenty rows, the rest behind "view all", and every one in the dialog', async () => {
  const { page, app } = session;
  const { list, apps, services, tasks } = await summaryOf(app);
  const ours = list.filter((e) => names.includes(e.name));
  assert.equal(ours.length, 21);
  assert.deepEqual(ours.map((e) => e.location), names.map((n) => `HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\${n}`));
  assert.ok(ours.every((e) => e.advice === 'remove' && e.source === 'userRegistry'));

  await openScreen(page);
  await page.getByText(`共 ${list.length} 项：应用 ${apps}、服务 ${services}、计划任务 ${tasks}`).waitFor();
  const group = appGroup(page);
  assert.match(await group.locator('.startup-group__title').textContent(), /^应用程序/);
  assert.equal(await group.locator('.startup-group__title .startup-badge').textContent(), String(apps));
  await group.locator('.startup-group__header').click();
  assert.equal(await rows(group).count(), 20);
  const viewAll = group.locator('[data-action="view-all"]');
  assert.equal(await viewAll.textContent(), `查看全部 ${apps} 项 →`);
  assert.equal(apps, 21, 'only the seeded values start with the prefix');

  await viewAll.click();
  const dialog = page.locator('.startup-list-dialog');
  await dialog.waitFor();
  assert.equal(await dialog.locator('.dialog-title').textContent(), '应用程序');
  assert.equal(await dialog.locator('.dialog-subtitle').textContent(), `${apps} 项`);
  // The list draws the rows in view: scroll it through and collect them.
  const seen = new Set();
  const scroller = dialog.locator('.list-dialog__scroll');
  const collect = async () => {
    for (const name of await dialog.locator('[data-entry]').evaluateAll((els) => els.map((e) => e.dataset.entry))) seen.add(name);
  };
  for (let step = 0; step < 40; step += 1) {
    await collect();
    // The list draws the rows of a new place in its own scroll handler:
    // once the scroll event has gone by, they are there.
    const atEnd = await scroller.evaluate((el) => new Promise((done) => {
      const from = el.scrollTop;
      el.scrollTop += el.clientHeight / 2;
      const end = el.scrollTop + el.clientHeight >= el.scrollHeight - 1;
      if (el.scrollTop === from) done(end);
      else el.addEventListener('scroll', () => done(end), { once: true });
    }));
    if (atEnd) {
      await collect();
      break;
    }
  }
  assert.deepEqual([...seen].sort(), [...names].sort());
  await screenshot(page, 'startup-dialog.png');
  await dialog.locator('.dialog-footer .button').click();
  await dialog.waitFor({ state: 'hidden' });
});

// Elevated with no trusted home: each per-user value is turned off through
// its row and back on through its record, and Wine's reg finds it as it was,
// type included; the records are kept beside the program.
test('per-user entries turn off and back on with no trusted home, each of its own type', async () => {
  const { page, app } = session;
  const group = appGroup(page);
  const targets = [names[3], names[4]];
  const before = {};
  for (const target of targets) before[target] = await regQuery(target);
  assert.deepEqual(before[names[3]], { type: 'REG_SZ', data: 'C:\\nowhere\\app3.exe --tray' });
  assert.deepEqual(before[names[4]], { type: 'REG_EXPAND_SZ', data: '%SystemDrive%\\nowhere\\app4.exe --tray' });

  for (const target of targets) {
    await group.locator(`.startup-row[data-entry="${target}"] [data-action="disable"]`).click();
    const confirm = page.locator('.confirm-dialog');
    await confirm.getByText('关闭这个启动项？').waitFor();
    await confirm.getByText(`即将关闭「${target}」的开机自启。`).waitFor();
    await confirm.locator('.button--danger', { hasText: '关闭' }).click();
    const toast = page.locator('.toast--success', { hasText: `已关闭「${target}」` });
    await toast.waitFor();
    await toast.locator('.toast__close').click();
    await group.locator(`.startup-row[data-entry="${target}"]`).waitFor({ state: 'detached' });
    assert.equal(await regQuery(target), null, `${target} is still on`);
  }
  const records = await invoke(app, 'list_optimization_records');
  assert.deepEqual(records.map((r) => [r.name, r.value_type]), [[names[3], 'REG_SZ'], [names[4], 'REG_EXPAND_SZ']]);
  const file = join(fixture.root, 'app', 'startup-optimizations.json');
  assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')).map((r) => r.id), records.map((r) => r.id));
  await screenshot(page, 'startup-turned-off.png');

  for (const record of records) {
    await page.locator(`[data-testid="startup-records"] .startup-record[data-record="${record.id}"] [data-action="restore"]`).click();
    const toast = page.locator('.toast--success', { hasText: `已恢复「${record.name}」` });
    await toast.waitFor();
    await toast.locator('.toast__close').click();
    assert.deepEqual(await regQuery(record.name), before[record.name]);
  }
  await page.locator('[data-testid="startup-records"]').waitFor({ state: 'detached' });
  assert.deepEqual(await invoke(app, 'list_optimization_records'), []);
  assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), []);
  const back = (await summaryOf(app)).list.filter((e) => targets.includes(e.name)).map((e) => e.name);
  assert.deepEqual(back.sort(), [...targets].sort());
});

test('a Startup-folder item offers the button and the back end refuses it', async () => {
  const { page, app } = session;
  fixture.put(`roaming/${STARTUP}/0-e2e-item.txt`, 4);
  await page.getByRole('button', { name: '刷新' }).click();
  const group = appGroup(page);
  const row = group.locator('.startup-row[data-entry="0-e2e-item.txt"]');
  await row.waitFor();
  assert.equal(await row.locator('.startup-source').textContent(), '启动文件夹');
  await row.locator('[data-action="disable"]').click();
  await page.locator('.confirm-dialog .button--danger').click();
  const toast = page.locator('.toast--error', { hasText: '关闭失败' });
  await toast.waitFor();
  assert.equal(await toast.locator('.toast__desc').textContent(), '无法解析注册表路径: 当前用户（启动文件夹）');
  assert.ok(existsSync(join(fixture.root, 'roaming', ...STARTUP.split('/'), '0-e2e-item.txt')));
  assert.deepEqual(await invoke(app, 'list_optimization_records'), []);
  await toast.locator('.toast__close').click();
});

// A record an earlier run left beside the program is listed with its own
// "remove record" button, which asks first; a per-user record is forgotten
// with no trusted home, and its entry is left as it stands.
test('a listed record offers its removal, asks, and is removed', async () => {
  const { page, app } = session;
  const file = join(fixture.root, 'app', 'startup-optimizations.json');
  const record = { id: '1700000000-0', name: 'e2e-earlier', kind: 'app',
    location: 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\e2e-earlier',
    original_state: 'C:\\nowhere\\earlier.exe', timestamp: 1700000000 };
  writeFileSync(file, JSON.stringify([record], null, 2));
  try {
    await page.getByRole('button', { name: '刷新' }).click();
    const row = page.locator(`[data-testid="startup-records"] .startup-record[data-record="${record.id}"]`);
    await row.waitFor();
    const forget = row.locator('[data-action="forget"]');
    assert.equal(await forget.textContent(), '删除记录');
    await assertAccessible(page, 'the records list', { within: '[data-testid="startup-records"]' });

    await forget.click();
    const confirm = page.locator('.confirm-dialog');
    await confirm.getByText('删除这条记录？').waitFor();
    await confirm.getByText('「e2e-earlier」会保持现在的状态，不会被改动。').waitFor();
    await assertAccessible(page, 'the forget confirmation', { within: '.confirm-dialog' });
    await confirm.getByRole('button', { name: '取消' }).click();
    await confirm.waitFor({ state: 'hidden' });
    assert.deepEqual((await invoke(app, 'list_optimization_records')).map((r) => r.id), [record.id]);

    await forget.click();
    await page.locator('.confirm-dialog .button--danger', { hasText: '删除记录' }).click();
    await row.waitFor({ state: 'detached' });
    assert.deepEqual(await invoke(app, 'list_optimization_records'), []);
    assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), []);
    assert.equal(await page.locator('.toast--error').count(), 0);
    assert.equal(await regQuery('e2e-earlier'), null, 'a forgotten record changes no entry');
  } finally {
    rmSync(file, { force: true });
  }
  await page.getByRole('button', { name: '刷新' }).click();
  await page.locator('[data-testid="startup-records"]').waitFor({ state: 'detached' });
});

test('the screen in each language shows no raw key', async () => {
  const { page, app } = session;
  const { list, apps, services, tasks } = await summaryOf(app);
  const n = list.length;
  for (const [lng, summary] of [
    ['en', `${n} entries: ${apps} apps, ${services} services, ${tasks} tasks`],
    ['zh-TW', `共 ${n} 項：應用 ${apps}、服務 ${services}、排程 ${tasks}`],
    ['ja', `合計 ${n} 件：アプリ ${apps}、サービス ${services}、タスク ${tasks}`],
    ['zh', `共 ${n} 项：应用 ${apps}、服务 ${services}、计划任务 ${tasks}`],
  ]) {
    await page.evaluate((l) => {
      const s = JSON.parse(localStorage.getItem('varnwick-settings') ?? '{}');
      localStorage.setItem('varnwick-settings', JSON.stringify({ ...s, language: l, activeModuleId: 'startup' }));
    }, lng);
    await reloadPage(page, session.app);
    await page.locator('.startup-screen').waitFor();
    await page.getByText(summary).waitFor();
    const text = await page.locator('.startup-screen').innerText();
    assert.equal(/startup\.\w+|common:/.test(text), false, `${lng}: ${text}`);
    await screenshot(page, `startup-${lng}.png`);
  }
});

test('two entries of one name keep their own rows and buttons', async () => {
  const { page, app } = session;
  const machine = `HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\${dup}`;
  const wow = `HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run\\${dup}`;
  // Neighbours of one name in the scan are one entry: a value after the 64-bit
  // twin keeps the two apart. The spacer sorts before both rows, so removing
  // it moves the rows that follow it.
  await regImport([`"${spacer}"="${regText('C:\\nowhere\\spacer.exe')}"`]);
  await regImport([`"${dup}"="${regText('C:\\nowhere\\dup64.exe')}"`, `"${tail}"="${regText('C:\\nowhere\\tail.exe')}"`], MACHINE_RUN);
  await regImport([`"${dup}"="${regText('C:\\nowhere\\dup32.exe')}"`], WOW_RUN);
  const twins = (await summaryOf(app)).list.filter((e) => e.name === dup);
  assert.deepEqual(twins.map((e) => [e.location, e.command]), [[machine, 'C:\\nowhere\\dup64.exe'], [wow, 'C:\\nowhere\\dup32.exe']]);

  await page.getByRole('button', { name: '刷新' }).click();
  const group = appGroup(page);
  const header = group.locator('.startup-group__header');
  if ((await header.getAttribute('aria-expanded')) !== 'true') await header.click();
  const dupRows = group.locator(`.startup-row[data-entry="${dup}"]`);
  const shown = () => dupRows.evaluateAll((els) => els.map((e) => [e.dataset.location, e.querySelector('.startup-row__name [title]')?.title]));
  await until(shown, (rows) => rows.length === 2);
  assert.deepEqual(await shown(), [[machine, 'C:\\nowhere\\dup64.exe'], [wow, 'C:\\nowhere\\dup32.exe']]);

  // The rows after a removed one are matched again by their keys: the twins
  // stay two rows (the spacer is removed behind the program's back, so that
  // no record of it is left).
  await regImport([`"${spacer}"=-`]);
  await page.getByRole('button', { name: '刷新' }).click();
  await group.locator(`.startup-row[data-entry="${spacer}"]`).waitFor({ state: 'detached' });
  assert.deepEqual(await shown(), [[machine, 'C:\\nowhere\\dup64.exe'], [wow, 'C:\\nowhere\\dup32.exe']]);

  // A machine twin's button is refused for want of the home, and both values stay.
  await dupRows.nth(1).locator('[data-action="disable"]').click();
  await page.locator('.confirm-dialog .button--danger').click();
  const toast = page.locator('.toast--error', { hasText: '关闭失败' });
  await toast.waitFor();
  assert.match(await toast.locator('.toast__desc').textContent(), homeRefused);
  await toast.locator('.toast__close').click();
  assert.deepEqual((await summaryOf(app)).list.filter((e) => e.name === dup).map((e) => e.location), [machine, wow]);
  assert.deepEqual(await invoke(app, 'list_optimization_records'), []);
});
