// The duplicate-file screen against the real exe: a folder mapped as a drive
// holds one user profile with two sets of identical files; the oldest file of
// a set is never offered, and a ticked copy is deleted through delete_files.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, utimesSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { screenshot } from '../harness.mjs';
import { appOnDrive } from '../mapped-drive.mjs';

const MiB = 1024 * 1024;
const profile = ['Users', 'alice'];

const docs = randomBytes(MiB);
const film = randomBytes(3 * MiB);
// [path below the profile, content, modification time in Unix seconds]
const FILES = [
  ['Desktop\\report.bin', docs, 1_700_000_300],
  ['Documents\\report.bin', docs, 1_700_000_100], // the oldest: kept, never offered
  ['Downloads\\report.bin', docs, 1_700_000_200],
  ['Videos\\trip.mp4', film, 1_600_000_000], // the oldest of the video set
  ['Downloads\\trip.mp4', film, 1_600_000_500],
];
let letter;
const winPath = (rel) => `${letter}:\\Users\\alice\\${rel}`;

let app;
let browser;
let root;
let session;

before(async () => {
  session = await appOnDrive('duplicates', (folder) => {
    for (const [rel, content, mtime] of FILES) {
      const file = join(folder, ...profile, ...rel.split('\\'));
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, content);
      utimesSync(file, mtime, mtime);
    }
  });
  ({ app, browser, letter } = session);
  root = session.drive.folder;
});

after(async () => {
  await session?.stop();
});

describe('duplicate-file screen', () => {
  test('scans its drive, keeps the oldest of each set unticked and deletes a ticked copy', async () => {
    const context = await browser.newContext({ viewport: { width: 1080, height: 760 } });
    const page = await context.newPage();
    try {
      await page.goto(await app.pageUrl());
      await page.waitForSelector('.app', { timeout: 10000 });
      await page.click('.nav-bar [data-nav-id="duplicates"]');
      const s = page.locator('section[data-module-id="duplicates"]');
      assert.equal(await s.locator('.empty-state__title').textContent(), '尚未扫描重复文件');

      await s.locator('.drive-selector .dropdown__trigger').click();
      await s.locator('.drive-selector [role="option"]', { hasText: new RegExp(`^${letter}:`) }).click({ timeout: 90000 });
      await s.locator('[data-action="scan"]').click();
      const line = s.locator('.dup-header__line');
      await page.waitForFunction(() => /^发现/.test(document.querySelector('[data-module-id="duplicates"] .dup-header__line')?.textContent ?? ''), null, { timeout: 60000 });
      assert.equal(await line.textContent(), '发现 2 组重复，最多可省 5.00 MB');
      assert.equal(await s.locator('[data-action="scan"]').textContent(), '重新扫描');
      // Video frees 3 MB, the documents 2 MB: the larger section first.
      assert.deepEqual(await s.locator('.list-group__title').allTextContents(), ['视频', '其他']);

      await s.locator('[data-category="other"] .list-group__header').click();
      const set = s.locator('.dup-set', { hasText: 'report.bin' });
      assert.equal(await set.locator('.dup-set__name').getAttribute('title'), winPath('Documents\\report.bin'));
      assert.equal(await set.locator('.tag--neutral').textContent(), '3 份');
      // Only the two younger copies are rows; the oldest has none.
      assert.deepEqual(
        await set.locator('.dup-copy').evaluateAll((els) => els.map((e) => e.dataset.path)),
        [winPath('Downloads\\report.bin'), winPath('Desktop\\report.bin')],
      );
      assert.equal(await s.locator(`.dup-copy[data-path="${winPath('Documents\\report.bin').replaceAll('\\', '\\\\')}"]`).count(), 0);

      await set.locator('[data-action="pick-rest"]').click();
      assert.equal(await set.locator('.tag--blue').textContent(), '已选 2/2');
      assert.equal(await set.locator('[data-action="pick-rest"]').textContent(), '已勾选');
      assert.equal(await s.locator('[data-action="header-toggle"]').textContent(), '清空选择');
      // Untick the Desktop copy: only the Downloads copy goes.
      await set.locator('.dup-copy', { hasText: 'Desktop' }).click();
      const bar = page.locator('.selection-toolbar');
      assert.equal(await bar.locator('.selection-toolbar__count').textContent(), '已勾选 1 个');
      assert.match(await bar.locator('[data-action="delete"]').textContent(), /删除选中（1\.00 MB）/);
      await screenshot(page, 'page-duplicates.png');

      await bar.locator('[data-action="delete"]').click();
      const dialog = page.locator('.confirm-dialog');
      assert.equal(await dialog.locator('.dialog-title').textContent(), '删除选中的 1 个文件？');
      await dialog.locator('.button--danger').click();

      const toast = page.locator('.toast--success');
      await toast.waitFor({ timeout: 30000 });
      assert.equal(await toast.locator('.toast__title').textContent(), '已删除 1 个文件，腾出 1.00 MB');
      assert.equal(existsSync(join(root, ...profile, 'Downloads', 'report.bin')), false);
      assert.equal(existsSync(join(root, ...profile, 'Documents', 'report.bin')), true);
      assert.equal(existsSync(join(root, ...profile, 'Desktop', 'report.bin')), true);

      // The drive is scanned again: the set now holds two files.
      await page.waitForFunction(
        () => document.querySelector('[data-module-id="duplicates"] .dup-header__line')?.textContent === '发现 2 组重复，最多可省 4.00 MB',
        null,
        { timeout: 60000 },
      );
      assert.equal(await bar.locator('.selection-toolbar__count').textContent(), '已勾选 0 个');
    } finally {
      await context.close();
    }
  });
});
