// The uninstall-leftovers screen end to end on fixture folders in the
// prefix's AppData and C:\ProgramData (emulators' folders in Local and
// ProgramData, updater folders in Local and Roaming untouched for eight
// days): the scan sorts them into sections that open one at a time; a kept
// folder leaves the list, shows in the whitelist dialog and in
// leftover_whitelist.json, and the next scan omits it; the selection
// goes to $HOME's trash, but for a folder turned into a link leading away,
// which stays and is named, and one cleanup-history file holds one entry per
// path; a whitelist entry is removed again. Then the screen in each language.
import assert from 'node:assert/strict';
import { existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, rmSync, symlinkSync, utimesSync, writeFileSync } from 'node:fs';
import { userInfo } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { assertAccessible } from '../axe.mjs';
import { buildFolder, reloadPage, screenshot } from '../harness.mjs';
import { pageFixture } from '../page-fixture.mjs';
import { until } from '../wait.mjs';

const build = buildFolder();
const driveC = join(build, 'wine', 'prefix', 'drive_c');
const trash = join(build, 'wine', 'home', '.local', 'share', 'Trash');
const profile = join(driveC, 'users', userInfo().username, 'AppData');
const L = String(process.pid).replace(/\d/g, (d) => 'abcdefghij'[Number(d)]);
const FOLDERS = {
  emulator: join(profile, 'Local', `MEmu_qz${L}`),
  kept: join(profile, 'Roaming', `Mzqr${L}_update`),
  local: join(profile, 'Local', `Mzql${L}_update`),
  moved: join(profile, 'Local', `Mzqm${L}_update`),
  shared: join(driveC, 'ProgramData', `MEmu_pd${L}`),
};
const NAMES = Object.fromEntries(Object.entries(FOLDERS).map(([k, v]) => [k, v.split('/').at(-1)]));
const EIGHT_DAYS_AGO = Date.now() / 1000 - 8 * 86400 - 3600;

const fx = pageFixture('leftovers');
const data = join(fx.root, 'app', 'data');
let session;

function lay(folder, bytes) {
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'blob.bin'), Buffer.alloc(bytes, 0x61));
  utimesSync(join(folder, 'blob.bin'), EIGHT_DAYS_AGO, EIGHT_DAYS_AGO);
  utimesSync(folder, EIGHT_DAYS_AGO, EIGHT_DAYS_AGO);
}

function cleanup() {
  for (const folder of Object.values(FOLDERS)) {
    const name = folder.split('/').at(-1);
    rmSync(folder, { recursive: true, force: true });
    rmSync(join(trash, 'files', name), { recursive: true, force: true });
    rmSync(join(trash, 'info', `${name}.trashinfo`), { force: true });
  }
}

before(async () => {
  cleanup();
  fx.reset();
  for (const key of ['emulator', 'shared']) lay(FOLDERS[key], 200_000);
  for (const key of ['kept', 'local', 'moved']) lay(FOLDERS[key], 2 * 1048576);
  session = await fx.open();
});

after(async () => {
  await session?.stop();
  cleanup();
  fx.remove();
});

const screen = (page) => page.locator('section[data-module-id="leftovers"]');
const section = (page, id) => screen(page).locator(`.lo-section[data-section="${id}"]`);
const row = (page, name) => screen(page).locator('.lo-row').filter({ has: page.locator('.lo-row__name', { hasText: name }) });
const toast = (page, text) => page.locator('.toast', { hasText: text });
const whitelistFile = () => JSON.parse(readFileSync(join(data, 'leftover_whitelist.json'), 'utf8'));

async function scan(page) {
  await screen(page).locator('.module-card [data-action="scan"]').click();
  await screen(page).locator('.lo-summary, .empty-state').first().waitFor({ timeout: 120000 });
}

test('scan, open the sections, keep a folder, and the next scan omits it', async () => {
  const { page } = session;
  await page.click('[data-nav-id="leftovers"]');
  await screen(page).getByText('尚未扫描残留和缓存').waitFor();
  await scan(page);
  assert.equal(await section(page, 'confident').locator('.lo-row').count(), 0, 'sections start collapsed');
  await section(page, 'confident').locator('.lo-section__head').click();
  await row(page, NAMES.emulator).waitFor();
  await row(page, NAMES.emulator).getByText('模拟器残留').waitFor();
  await row(page, NAMES.shared).getByText('程序数据').waitFor();
  await section(page, 'doubtful').locator('.lo-section__head').click();
  await row(page, NAMES.kept).waitFor();
  assert.equal(await section(page, 'confident').locator('.lo-row').count(), 0, 'one section open at a time');
  await screenshot(page, 'leftovers.png');

  await row(page, NAMES.kept).locator('[data-action="keep"]').click();
  const dialog = page.locator('.confirm-dialog');
  await dialog.getByText(/将保护此路径及其全部子项/).waitFor();
  await dialog.locator('.button--primary').click();
  await until(() => row(page, NAMES.kept).count(), (n) => n === 0);
  const stored = whitelistFile().entries.map((e) => e.path.toLowerCase());
  assert.ok(stored.some((p) => p.endsWith(`\\roaming\\${NAMES.kept.toLowerCase()}`)), JSON.stringify(stored));

  await screen(page).locator('[data-action="whitelist"]').click();
  const wl = page.locator('.lo-whitelist');
  await wl.locator('.lo-whitelist__entry', { hasText: NAMES.kept }).waitFor();
  await page.keyboard.press('Escape');
  await wl.waitFor({ state: 'detached' });

  await scan(page);
  await section(page, 'doubtful').locator('.lo-section__head').click();
  await row(page, NAMES.local).waitFor();
  assert.equal(await row(page, NAMES.kept).count(), 0);
  assert.ok(existsSync(FOLDERS.kept));
});

test('the selection goes to the bin and one history file records each path', async () => {
  const { page } = session;
  const logs = join(data, 'logs');
  const before = existsSync(logs) ? readdirSync(logs) : [];
  await row(page, NAMES.local).click();
  await row(page, NAMES.moved).click();
  await section(page, 'confident').locator('.lo-section__head').click();
  await row(page, NAMES.emulator).click();
  await row(page, NAMES.shared).click();
  await page.locator('.selection-toolbar').getByText('已勾选 4 个').waitFor();
  await page.locator('.selection-toolbar [data-action="delete"]').click();
  const dialog = page.locator('.confirm-dialog');
  await dialog.getByText(/4 个文件夹，共 .*会移进回收站，随时可以还原。/).waitFor();
  await dialog.getByText('回收站不接受的文件夹（放不下或文件被占用）会留在原处，不会被永久删除。').waitFor();
  // Meanwhile one folder became a link leading out of the roots.
  const away = join(fx.root, 'away');
  mkdirSync(away, { recursive: true });
  writeFileSync(join(away, 'own.txt'), 'own');
  rmSync(FOLDERS.moved, { recursive: true, force: true });
  symlinkSync(away, FOLDERS.moved);
  await dialog.locator('.button--danger').click();
  await toast(page, /已删除 3 个文件夹，释放/).waitFor({ timeout: 60000 });
  for (const key of ['emulator', 'local', 'shared']) {
    assert.equal(existsSync(FOLDERS[key]), false, key);
    assert.ok(existsSync(join(trash, 'files', NAMES[key], 'blob.bin')), `${key} in the trash`);
    assert.equal(await row(page, NAMES[key]).count(), 0);
  }
  assert.ok(lstatSync(FOLDERS.moved).isSymbolicLink(), 'the link stayed');
  assert.equal(readFileSync(join(away, 'own.txt'), 'utf8'), 'own');
  // The banner names what went into the bin and what stayed, and why.
  const banner = screen(page).locator('[data-part="error-banner"]');
  await banner.getByText('1 个文件夹处理异常').waitFor();
  await banner.locator('[data-action="toggle-details"]').click();
  const outcome = banner.locator('[data-part="recycle-outcome"]');
  const group = (kind) => outcome.locator(`[data-outcome="${kind}"] .recycle-outcome__item`)
    .evaluateAll((items) => items.map((i) => i.dataset.path.toLowerCase()));
  const recycled = await group('recycled');
  assert.equal(recycled.length, 3, JSON.stringify(recycled));
  for (const key of ['emulator', 'local', 'shared']) assert.ok(recycled.some((p) => p.endsWith(NAMES[key].toLowerCase())), key);
  const stayed = await group('stayed');
  assert.equal(stayed.length, 1, JSON.stringify(stayed));
  assert.ok(stayed[0].endsWith(NAMES.moved.toLowerCase()), stayed[0]);
  await outcome.getByText('已移进回收站（3 个）').waitFor();
  await outcome.locator('[data-outcome="stayed"]').getByText('路径不在可清理范围内').waitFor();
  await screenshot(page, 'leftovers-recycle-outcome.png');
  await assertAccessible(page, 'the banner after a recycle', { within: '[data-part="error-banner"]' });
  const files = await until(() => (existsSync(logs) ? readdirSync(logs).filter((f) => !before.includes(f)) : []), (f) => f.length === 1);
  const history = JSON.parse(readFileSync(join(logs, files[0]), 'utf8'));
  const paths = history.entries.map((e) => e.path.toLowerCase()).sort();
  assert.equal(paths.length, 4, JSON.stringify(history.entries));
  assert.ok(history.entries.every((e) => e.category === '残留&缓存' && e.size > 0), JSON.stringify(history.entries));
  for (const key of ['emulator', 'local', 'shared']) assert.ok(paths.some((p) => p.endsWith(NAMES[key].toLowerCase())), key);
  const failed = history.entries.filter((e) => e.result === 'Failed').map((e) => e.path.toLowerCase());
  assert.equal(failed.length, 1, JSON.stringify(history.entries));
  assert.ok(failed[0].endsWith(NAMES.moved.toLowerCase()), failed[0]);
});

test('a whitelist entry is removed from the dialog and the file', async () => {
  const { page } = session;
  await screen(page).locator('[data-action="whitelist"]').click();
  const wl = page.locator('.lo-whitelist');
  const entry = wl.locator('.lo-whitelist__entry', { hasText: NAMES.kept });
  await entry.getByText(/添加时间：/).waitFor();
  await entry.locator('[data-action="remove-whitelist"]').click();
  await entry.waitFor({ state: 'detached' });
  assert.equal(whitelistFile().entries.some((e) => e.path.toLowerCase().includes(NAMES.kept.toLowerCase())), false);
  await page.keyboard.press('Escape');
  await wl.waitFor({ state: 'detached' });
});

test('the screen in each language shows no raw key', async () => {
  const { page } = session;
  for (const lng of ['zh-TW', 'en', 'ja', 'zh']) {
    await page.evaluate((l) => {
      const s = JSON.parse(localStorage.getItem('varnwick-settings') ?? '{}');
      localStorage.setItem('varnwick-settings', JSON.stringify({ ...s, language: l, activeModuleId: 'leftovers' }));
    }, lng);
    await reloadPage(page, session.app);
    await scan(page);
    await section(page, 'doubtful').locator('.lo-section__head').click();
    await row(page, NAMES.kept).waitFor({ timeout: 30000 });
    const text = await screen(page).innerText();
    assert.equal(/leftovers\.|leftoversExtra\.|common:|modules:/.test(text), false, `${lng}: ${text}`);
    await screenshot(page, `leftovers-${lng}.png`);
  }
});
