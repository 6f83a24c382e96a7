// The system-junk screen end to end: the exe scans a fixture profile (its
// variables set from a Windows-side launcher, since Wine overwrites those
// that come from Linux), the page pre-selects what is safe, deletes with the
// progress ring moving, lists the file held open by the launcher in the
// incomplete-files dialog and writes a cleanup-history file.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { invoke, screenshot } from '../harness.mjs';
import { pageFixture } from '../page-fixture.mjs';
import { until } from '../wait.mjs';

const fx = pageFixture('junk');
const { root, win } = fx;
const TEMP_FILES = 3000;

let session;
let scanned = false;
let logsDir;
let logsBefore;

before(async () => {
  fx.reset();
  for (let i = 0; i < TEMP_FILES; i += 1) fx.put(`Temp/f${String(i).padStart(4, '0')}.tmp`, 64);
  fx.put('Temp/locked.tmp', 100);
  fx.put('Local/Microsoft/Windows/INetCache/page.dat', 4096);
  fx.put('Local/CrashDumps/app.log', 2048);
  fx.put('Local/Microsoft/Windows/Caches/cache.db', 8192);
  for (const d of ['Tmp', 'Roaming', 'ProgramData']) mkdirSync(join(root, d));

  // Wine sets SystemRoot and SystemDrive afresh in every process: the roots
  // under the prefix's own Windows folder are scanned too (empty in a test
  // prefix; the count checks below stop the test before deleting otherwise).
  session = await fx.open({
    vars: { TEMP: win('Temp'), TMP: win('Tmp'), LOCALAPPDATA: win('Local'), APPDATA: win('Roaming'), PROGRAMDATA: win('ProgramData') },
    hold: ['Temp/locked.tmp'],
  });
  // The first use of the data folder may copy older history into it.
  logsDir = join(fx.hostPath(await invoke(session.app, 'get_data_directory')), 'logs');
  logsBefore = new Set(existsSync(logsDir) ? readdirSync(logsDir) : []);
});

after(async () => {
  await session?.stop();
  fx.remove();
});

const category = (page, key) => page.locator(`.jc-category[data-category="${key}"]`);
const categoryBox = (page, key) => category(page, key).locator('.jc-category__row input[type=checkbox]');

test('scans the fixture profile and pre-selects the categories of risk 1 and 2', async () => {
  const { page } = session;
  await page.getByRole('button', { name: '开始扫描' }).click();
  await page.locator('.jc-category').first().waitFor({ timeout: 180000 });

  // Largest first; the system cache (risk 3) is listed but not selected.
  const listed = await page.locator('.jc-category').evaluateAll((els) => els.map((e) => e.dataset.category));
  assert.deepEqual(listed, ['WindowsTemp', 'SystemCache', 'BrowserCache', 'LogFiles']);
  for (const [key, state] of [['WindowsTemp', 'all'], ['BrowserCache', 'all'], ['LogFiles', 'all'], ['SystemCache', 'none']]) {
    assert.equal(await categoryBox(page, key).getAttribute('data-state'), state, key);
  }
  assert.equal(await page.locator('[data-tile=found]').textContent(), (TEMP_FILES + 4).toLocaleString('zh'));
  assert.match(await page.locator('section[data-module-id="junk-clean"] .module-frame__badge').textContent(), new RegExp(`^${(TEMP_FILES + 4).toLocaleString('zh')} 个文件`));

  await category(page, 'WindowsTemp').locator('.jc-category__row').click();
  assert.equal(await category(page, 'WindowsTemp').locator('.jc-file').count(), 20);
  await page.getByText(`查看全部 ${(TEMP_FILES + 1).toLocaleString('zh')} 个文件 →`).waitFor();
  await screenshot(page, 'junk-clean.png');
  scanned = true;
});

test('deletes the selection with the ring moving, lists the locked file and records the clean-up', async () => {
  const { page } = session;
  assert.ok(scanned, 'the scan found more than the fixture: nothing is deleted');
  const selected = TEMP_FILES + 3;
  assert.match(await page.locator('[data-tile=selected]').textContent(), new RegExp(`^${selected.toLocaleString('zh')}（`));
  await page.evaluate(() => {
    window.__ring = [];
    new MutationObserver(() => {
      const v = document.querySelector('.progress-panel .progress-ring')?.getAttribute('aria-valuenow');
      if (v !== undefined && v !== null && window.__ring.at(-1) !== v) window.__ring.push(v);
    }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-valuenow'] });
  });

  await page.locator('.selection-toolbar .button--danger').click();
  const dialog = page.locator('.confirm-dialog');
  await dialog.getByText('确认清理', { exact: true }).first().waitFor();
  await dialog.getByText(`您即将删除 ${selected.toLocaleString('zh')} 个文件`, { exact: false }).waitFor();
  await dialog.locator('.button--danger').click();

  const incomplete = page.locator('.incomplete-dialog');
  await incomplete.waitFor({ timeout: 180000 });
  await screenshot(page, 'junk-clean-incomplete.png');
  const rows = incomplete.locator('.incomplete-table__row');
  assert.equal(await rows.count(), 1);
  assert.equal(await rows.locator('.incomplete-table__path').textContent(), win('Temp/locked.tmp'));
  // In use: under Wine every folder reads as the user's own, and nothing below
  // a folder a non-administrator can write is queued for the next start.
  assert.equal(await rows.locator('.tag').textContent(), '文件被系统占用');

  const ring = (await page.evaluate(() => window.__ring)).map(Number);
  assert.ok(ring.some((v) => v > 0 && v < 100), `ring values ${ring}`);
  assert.deepEqual([...ring].sort((a, b) => a - b), ring, `ring values ${ring}`);

  await incomplete.getByRole('button', { name: '关闭' }).last().click();
  await incomplete.waitFor({ state: 'detached' });

  // What is left listed: the locked file and the unselected system cache.
  const listed = await page.locator('.jc-category').evaluateAll((els) => els.map((e) => e.dataset.category));
  assert.deepEqual(listed.sort(), ['SystemCache', 'WindowsTemp']);
  assert.equal(await page.locator('section[data-module-id="junk-clean"] .module-frame__badge').textContent(), '2 个文件 · 8.10 KB');
  await page.getByText(`成功 ${TEMP_FILES + 2} 项`, { exact: false }).first().waitFor();
  assert.deepEqual(readdirSync(join(root, 'Temp')), ['locked.tmp']);
  assert.ok(!existsSync(join(root, 'Local/Microsoft/Windows/INetCache/page.dat')));
  assert.ok(!existsSync(join(root, 'Local/CrashDumps/app.log')));
  assert.ok(existsSync(join(root, 'Local/Microsoft/Windows/Caches/cache.db')));

  // The history file is written after the answer, without waiting for it.
  const written = await until(
    () => (existsSync(logsDir) ? readdirSync(logsDir).filter((n) => !logsBefore.has(n)) : []),
    (list) => list.length > 0,
    10000,
  );
  assert.equal(written.length, 1, `new history files: ${written}`);
  const history = JSON.parse(readFileSync(join(logsDir, written[0]), 'utf8'));
  const entries = history.entries;
  assert.equal(entries.length, selected);
  assert.ok(entries.every((e) => e.category === '垃圾清理'));
  const locked = entries.filter((e) => e.result === 'Failed');
  assert.equal(locked.length, 1);
  assert.equal(locked[0].path.replace(/^\\\\\?\\/, ''), win('Temp/locked.tmp'));
  assert.equal(locked[0].error_message, '"FileLocked"');
});
