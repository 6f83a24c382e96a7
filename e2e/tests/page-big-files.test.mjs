// The large-file screen against the real exe: a folder mapped as a drive is
// scanned, a file is selected and deleted through delete_files, and the
// clean-up lands in the history.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, truncateSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { invoke, screenshot } from '../harness.mjs';
import { appOnDrive } from '../mapped-drive.mjs';
import { until } from '../wait.mjs';

const MiB = 1024 * 1024;

// Path below the drive's root -> size; labels and risks follow from the path alone.
const FILES = {
  'Downloads\\big.zip': 3 * MiB, // 压缩包, risk 2
  'Downloads\\setup.msi': 2 * MiB, // 安装包, risk 2
  'data\\notes.txt': 1 * MiB, // 文档, risk 3
  'work\\app.log': 512 * 1024, // 日志文件, risk 1
  'Program Files\\App\\app.exe': 4 * MiB, // 程序组件, risk 4: kept, locked
};

let app;
let browser;
let root;
let session;
let letter;

before(async () => {
  session = await appOnDrive('big-files', (folder) => {
    for (const [rel, size] of Object.entries(FILES)) {
      const file = join(folder, ...rel.split('\\'));
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, '');
      truncateSync(file, size);
    }
  });
  ({ app, browser, letter } = session);
  root = session.drive.folder;
});

after(async () => {
  await session?.stop();
});

const screen = (page) => page.locator('section[data-module-id="big-files"]');

describe('large-file screen', () => {
  test('scans its drive, groups by label, deletes a selected file and records the clean-up', async () => {
    const context = await browser.newContext({ viewport: { width: 1080, height: 760 } });
    const page = await context.newPage();
    try {
      const historyBefore = (await invoke(app, 'get_cleanup_history')).map((h) => h.filename);
      await page.goto(await app.pageUrl());
      await page.waitForSelector('.app', { timeout: 10000 });
      await page.click('.nav-bar [data-nav-id="big-files"]');
      const s = screen(page);
      assert.equal(await s.locator('.empty-state__title').textContent(), '尚未扫描大文件');

      await s.locator('.drive-selector .dropdown__trigger').click();
      const options = s.locator('.drive-selector [role="option"]');
      await options.filter({ hasText: new RegExp(`^${letter}:`) }).click({ timeout: 90000 }).catch(async (e) => {
        throw new Error(`${e.message}\nthe drive selector lists: ${JSON.stringify(await options.allTextContents())}`);
      });
      assert.match(await s.locator('.bf-module-card__desc').textContent(), new RegExp(`释放储存空间。 \\(${letter} 盘\\)$`));

      await s.locator('[data-action="scan"]').click();
      await s.locator('[data-section="deletable"]').waitFor({ timeout: 60000 });
      assert.equal(await s.locator('.bf-module-card__badge').textContent(), '5 个 · 10.50 MB');
      const titles = (section) => s.locator(`[data-section="${section}"] .list-group__title`).allTextContents();
      assert.deepEqual(await titles('deletable'), ['安装包', '压缩包', '文档', '日志文件']);
      assert.deepEqual(await titles('keep'), ['程序组件']);
      // The kept section has no group box; its rows are locked.
      assert.equal(await s.locator('[data-section="keep"] .list-group__header .tick').count(), 0);
      await s.locator('[data-section="keep"] .list-group__header').click();
      const locked = s.locator('.bf-file-row', { hasText: 'app.exe' });
      assert.ok(await locked.locator('.tick').isDisabled());
      assert.equal(await locked.locator('.tag--orange').textContent(), '🔒 较高');

      // Expanding another group collapses the first; a click on a row ticks it.
      await s.locator('[data-group="压缩包"] .list-group__header').click();
      assert.equal(await s.locator('.bf-file-row', { hasText: 'app.exe' }).count(), 0);
      const row = s.locator('.bf-file-row', { hasText: 'big.zip' });
      assert.equal(await row.locator('.bf-file-row__path').textContent(), `${letter}:\\Downloads\\big.zip`);
      assert.equal(await row.locator('.bf-file-row__rank').textContent(), '2');
      await row.click();
      const bar = page.locator('.selection-toolbar');
      assert.equal(await bar.locator('.selection-toolbar__count').textContent(), '已勾选 1 个');
      assert.equal(await bar.locator('.selection-toolbar__note').textContent(), '另有 3 个折叠项未参与全选');
      assert.match(await bar.locator('[data-action="toggle-all"]').textContent(), /清空选择/);
      await screenshot(page, 'page-big-files.png');

      await bar.locator('[data-action="delete"]').click();
      const dialog = page.locator('.confirm-dialog');
      assert.equal(await dialog.locator('.dialog-title').textContent(), '确认删除大文件');
      assert.equal(await dialog.locator('.confirm-dialog__desc').textContent(), '您即将删除 1 个大文件，共 3.00 MB。此操作不可撤销。');
      await dialog.locator('.button--danger', { hasText: '确认删除' }).click();

      const toast = page.locator('.toast--success', { hasText: '成功删除 1 个文件' });
      await toast.waitFor({ timeout: 30000 });
      assert.equal(await toast.locator('.toast__desc').textContent(), '已释放 3.00 MB 空间');
      assert.equal(existsSync(join(root, 'Downloads', 'big.zip')), false);
      assert.equal(existsSync(join(root, 'Downloads', 'setup.msi')), true);
      await s.locator('.bf-file-row', { hasText: 'big.zip' }).waitFor({ state: 'detached' });
      assert.equal(await s.locator('.bf-module-card__badge').textContent(), '4 个 · 7.50 MB');

      // The page records the clean-up without waiting; wait for the new session.
      const added = await until(
        async () => (await invoke(app, 'get_cleanup_history')).filter((h) => !historyBefore.includes(h.filename)),
        (list) => list.length > 0,
        10000,
      );
      assert.equal(added.length, 1);
      assert.deepEqual(
        [added[0].total_files, added[0].success_count, added[0].failed_count, added[0].total_freed_bytes],
        [1, 1, 0, 3 * MiB],
      );
    } finally {
      await context.close();
    }
  });
});
