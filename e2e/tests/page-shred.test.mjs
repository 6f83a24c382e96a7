// The file-shredder screen end to end: the real pick_shred_targets command
// through the shell, its pickers answered by the test double of
// marsolin_scripted.exe, the queue, the confirmation, the real shredding by
// the exe and the results.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { screenshot } from '../harness.mjs';
import { pageFixture } from '../page-fixture.mjs';

const fx = pageFixture('shred');
const { root } = fx;
const win = (rel) => fx.win(`t/${rel}`);

// The double reads its answers anew at every picker call and logs each call.
const script = join(root, 'dialogs.json');
const answer = (picks) => writeFileSync(script, JSON.stringify(picks));
const pickerCalls = () =>
  existsSync(`${script}.calls`)
    ? readFileSync(`${script}.calls`, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l))
    : [];
const TITLE = '选择要粉碎的文件';

let session;

before(async () => {
  fx.reset();
  fx.put('t/a.bin', 2.5 * 1024 * 1024);
  fx.put('t/dir/one.txt', 10);
  fx.put('t/dir/sub/two.txt', 20);
  fx.put('t/dir/sub/three.txt', 0);
  fx.put('t/locked.bin', 300);
  answer({});
  session = await fx.open({
    exe: 'tests/e2e_support/marsolin_scripted.exe',
    vars: { MARSOLIN_SCRIPTED_DIALOGS: fx.win('dialogs.json') },
    hold: ['t/locked.bin'],
  });
});

after(async () => {
  await session?.stop();
  fx.remove();
});

const queueRows = (page) => page.locator('.shred-queue__row').evaluateAll((els) => els.map((e) => e.dataset.path));

test('the pickers fill the queue once per path; a drop asks for the pickers', async () => {
  const { page } = session;
  await page.locator('nav, .nav-bar').getByText('文件粉碎', { exact: true }).first().click();
  await page.getByText('把文件或文件夹拖到这里').waitFor();

  answer({ files: [win('a.bin'), win('missing.bin'), win('a.bin')] });
  await page.getByRole('button', { name: '选择文件', exact: true }).click();
  await page.getByText('待粉碎 2 项').waitFor();
  answer({ folders: [win('dir')] });
  await page.getByRole('button', { name: '选择文件夹', exact: true }).click();
  await page.getByText('待粉碎 3 项').waitFor();
  answer({ files: [win('locked.bin'), win('a.bin')] });
  await page.getByRole('button', { name: '选择文件', exact: true }).click();
  await page.getByText('待粉碎 4 项').waitFor();
  assert.deepEqual(await queueRows(page), [win('a.bin'), win('missing.bin'), win('dir'), win('locked.bin')]);
  assert.deepEqual(pickerCalls(), [
    { picker: 'files', title: TITLE },
    { picker: 'folders', title: TITLE },
    { picker: 'files', title: TITLE },
  ]);

  // A cancelled picker adds nothing.
  answer({ files: [] });
  const cancelled = page.waitForResponse((r) => r.url().endsWith('/ipc/pick_shred_targets'));
  await page.getByRole('button', { name: '选择文件', exact: true }).click();
  assert.deepEqual(await (await cancelled).json(), { ok: [] });
  assert.equal(pickerCalls().length, 4);
  await page.getByText('待粉碎 4 项').waitFor();

  // A browser hands over no path for a dropped file: the zone lights up, the drop explains.
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(['x'], 'x.txt'));
    window.__dt = dt;
    document.querySelector('.shred-drop').dispatchEvent(new DragEvent('dragenter', { bubbles: true, cancelable: true, dataTransfer: dt }));
  });
  await page.locator('.shred-drop.is-highlighted').waitFor();
  await page.evaluate(() => {
    document.querySelector('.shred-drop').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: window.__dt }));
  });
  await page.getByText('请用按钮添加要粉碎的文件').waitFor();
  assert.equal(await page.locator('.shred-drop.is-highlighted').count(), 0);
  assert.equal((await queueRows(page)).length, 4);
});

test('shreds after confirmation: results, and the paths that failed, a held file among them, stay queued', async () => {
  const { page } = session;
  const start = page.locator('.shred-queue__head .button--danger');

  await start.click();
  const dialog = page.locator('.confirm-dialog');
  await dialog.getByText('确认粉碎这些文件？').waitFor();
  await dialog.getByText('即将粉碎 4 项，覆写后无法通过任何工具恢复。').waitFor();
  await dialog.getByRole('button', { name: '取消' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal((await queueRows(page)).length, 4);
  assert.ok(existsSync(join(root, 't', 'a.bin')));

  await start.click();
  await dialog.getByRole('button', { name: '开始粉碎' }).click();
  await page.locator('.shred-results').waitFor({ timeout: 120000 });

  await page.getByText('完成：4 个成功，2 个失败').waitFor();
  // Under Wine every folder reads as the user's own, and nothing below a
  // folder a non-administrator can write is queued for the next start: the
  // held file stays, named with why, and stays queued with the missing one.
  assert.equal(await page.locator('.shred-deferred').count(), 0);
  const failed = page.locator('.shred-failed');
  assert.equal(await failed.count(), 2);
  const reasons = await failed.evaluateAll((els) =>
    els.map((e) => [e.dataset.path, e.querySelector('.shred-failed__error').textContent]),
  );
  assert.deepEqual(reasons, [
    [win('missing.bin'), '不是一个文件'],
    [win('locked.bin'), '文件正在被其他程序使用，且它所在的位置普通用户也能改动，不安排重启删除；关闭占用它的程序后可再试'],
  ]);
  assert.deepEqual(await queueRows(page), [win('missing.bin'), win('locked.bin')]);

  assert.deepEqual(readdirSync(join(root, 't')), ['locked.bin']);
  await screenshot(page, 'shred.png');
});
