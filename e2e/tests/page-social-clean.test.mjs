// The chat-storage screen end to end: the exe scans a fixture profile holding
// a WeChat 4.x account (USERPROFILE set from the Windows-side launcher), the
// page lists the three kinds in order with only deletable files selected,
// deletes from the all-files dialog with a source filter, logs the clean-up,
// edits its result in place, and scans again after a file held open was
// marked for deletion at the next start.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { artifactPath, invoke } from '../harness.mjs';
import { pageFixture } from '../page-fixture.mjs';
import { until } from '../wait.mjs';

const fx = pageFixture('social');
const { root, win } = fx;
const ACCOUNT = 'Profile/Documents/xwechat_files/wxid_e2e';
const DOCS = 21; // transfer files: one more than a category lists inline
const VIDEOS = 19; // with the held picture: exactly twenty
const QQ_DOCS = 5; // files the page is told came from another app

let session;
let logsDir;
let logsBefore;
let scans = 0;

before(async () => {
  fx.reset();
  fx.put(`${ACCOUNT}/db_storage/message/message_0.db`, 4096);
  for (let i = 0; i < DOCS; i += 1) fx.put(`${ACCOUNT}/msg/file/2024-01/doc${String(i).padStart(2, '0')}.pdf`, 1000);
  for (let i = 0; i < VIDEOS; i += 1) fx.put(`${ACCOUNT}/msg/video/v${String(i).padStart(2, '0')}.mp4`, 2048);
  fx.put(`${ACCOUNT}/temp/RWTemp/held.jpg`, 512);
  fx.put(`${ACCOUNT}/cache/left_out.bin`, 64);
  session = await fx.open({
    vars: { USERPROFILE: win('Profile'), LOCALAPPDATA: win('Local'), APPDATA: win('Roaming') },
    hold: [`${ACCOUNT}/temp/RWTemp/held.jpg`],
  });
  logsDir = join(fx.hostPath(await invoke(session.app, 'get_data_directory')), 'logs');
  logsBefore = new Set(existsSync(logsDir) ? readdirSync(logsDir) : []);
  // Only the WeChat scanner exists yet: the page is told that some transfer
  // files came from QQ, so its source chips have two apps to tell apart.
  await session.page.route('**/ipc/scan_social_cache', async (route) => {
    scans += 1;
    const response = await route.fetch();
    const body = await response.json();
    for (const c of body.ok?.categories ?? []) {
      for (const f of c.files) if (/doc0[0-4]\.pdf$/.test(f.path)) f.app_name = 'QQ';
    }
    await route.fulfill({ response, json: body });
  });
});

after(async () => {
  await session?.stop();
  fx.remove();
});

const screen = (page) => page.locator('section[data-module-id="social-clean"]');
const row = (page, id) => screen(page).locator(`.sc-category[data-category="${id}"]`);
const toolbarCount = (page) => page.locator('.selection-toolbar .selection-toolbar__count').textContent();

test('answers through the bridge with its three kinds', async () => {
  const answer = await invoke(session.app, 'scan_social_cache');
  assert.deepEqual(answer.categories.map((c) => [c.id, c.file_count]), [['chatdatabase', 1], ['filetransfer', DOCS], ['imagevideo', VIDEOS + 1]]);
  assert.deepEqual(answer.detected_apps, ['微信']);
  assert.deepEqual(answer.phase_durations.map((p) => p.stage), ['detect', 'categorize', 'total']);
  assert.equal(answer.deletable_files, DOCS + VIDEOS + 1);
});

test('lists the three kinds, locks chat history and pre-selects only deletable files', async () => {
  const { page } = session;
  await page.click('.nav-bar [data-nav-id="social-clean"]');
  const s = screen(page);
  assert.equal(await s.locator('.empty-state__title').textContent(), '尚未检测社交缓存');
  await s.locator('[data-action="scan"]').click();
  await s.locator('.sc-category').first().waitFor({ timeout: 120000 });

  const ids = await s.locator('.sc-category').evaluateAll((els) => els.map((e) => e.dataset.category));
  assert.deepEqual(ids, ['chatdatabase', 'filetransfer', 'imagevideo']);
  const chat = row(page, 'chatdatabase');
  assert.match(await chat.getAttribute('class'), /is-critical/);
  assert.equal(await chat.locator('.tag--red').textContent(), '聊天记录不可删除');
  assert.ok(await chat.locator('.sc-category__row .tick').isDisabled());
  assert.equal(await toolbarCount(page), `已勾选 ${DOCS + VIDEOS + 1} 个`);
  assert.match(await s.locator('[data-part="timings"]').textContent(), /^扫描用时 /);

  // Twenty files are listed inline; the view-all button only for more.
  await row(page, 'imagevideo').locator('.sc-category__row').click();
  assert.equal(await row(page, 'imagevideo').locator('.sc-file').count(), 20);
  assert.equal(await row(page, 'imagevideo').locator('[data-action="view-all"]').count(), 0);
  await row(page, 'filetransfer').locator('.sc-category__row').click();
  assert.equal(await row(page, 'filetransfer').locator('.sc-file').count(), 20);
  assert.equal(await row(page, 'filetransfer').locator('[data-action="view-all"]').textContent(), `查看全部文件 (${DOCS} 个文件) →`);
  await page.screenshot({ path: artifactPath('social-clean.png') });
});

test('deletes from the all-files dialog only what its chips show, logs it and edits the result', async () => {
  const { page } = session;
  await row(page, 'filetransfer').locator('[data-action="view-all"]').click();
  const dialog = page.locator('.sc-dialog');
  await dialog.waitFor();
  const chips = await dialog.locator('.sc-chip').allTextContents();
  assert.deepEqual(chips, [`全部 ${DOCS}`, `微信 ${DOCS - QQ_DOCS}`, `QQ ${QQ_DOCS}`]);
  await dialog.locator('[data-chip="qq"]').click();
  assert.equal(await dialog.locator('.sc-file').count(), QQ_DOCS);
  assert.equal(
    await dialog.locator('[data-part="dialog-note"]').textContent(),
    `将删除当前筛选中的 ${QQ_DOCS} 项 另有 ${DOCS - QQ_DOCS} 项被筛选隐藏，不会被删除`,
  );
  await dialog.locator('[data-action="dialog-delete"]').click();
  const confirm = page.locator('.confirm-dialog');
  await confirm.getByText('确认清理缓存').first().waitFor();
  await confirm.getByText(`将永久删除“传输文件”，占用约 ${(QQ_DOCS * 1000 / 1024).toFixed(2)} KB。`).waitFor();
  await confirm.locator('.button--danger', { hasText: '清理' }).click();

  const toast = page.locator('.toast--success', { hasText: `成功清理 ${QQ_DOCS} 个文件` });
  await toast.waitFor({ timeout: 30000 });
  for (let i = 0; i < DOCS; i += 1) {
    const file = join(root, ...`${ACCOUNT}/msg/file/2024-01/doc${String(i).padStart(2, '0')}.pdf`.split('/'));
    assert.equal(existsSync(file), i >= QQ_DOCS, file);
  }
  // Edited in place, not scanned again; the hidden selection stays selected.
  await dialog.locator('.sc-file').first().waitFor({ state: 'detached' });
  assert.equal(scans, 1);
  assert.equal(await row(page, 'filetransfer').locator('.sc-category__count').textContent(), `${DOCS - QQ_DOCS} 个文件`);
  assert.equal(await toolbarCount(page), `已勾选 ${DOCS - QQ_DOCS + VIDEOS + 1} 个`);

  const written = await until(
    () => (existsSync(logsDir) ? readdirSync(logsDir).filter((n) => !logsBefore.has(n)) : []),
    (list) => list.length > 0,
    10000,
  );
  assert.equal(written.length, 1, `new history files: ${written}`);
  const read = spawnSync('python3', ['-c', [
    'import json, sys',
    'h = json.load(open(sys.argv[1], encoding="utf-8"))',
    'print(json.dumps([[e["category"], e["path"].rsplit("\\\\", 1)[-1], e["size"]] for e in h["entries"]], ensure_ascii=False))',
  ].join('\n'), join(logsDir, written[0])], { encoding: 'utf8' });
  assert.equal(read.status, 0, read.stderr);
  assert.deepEqual(JSON.parse(read.stdout), Array.from({ length: QQ_DOCS }, (_, i) => ['社交软件清理', `doc0${i}.pdf`, 1000]));
  logsBefore = new Set(readdirSync(logsDir));
  await dialog.getByRole('button', { name: '关闭' }).first().click();
});

test('a file held open is marked for the next start and the screen scans again', async () => {
  const { page } = session;
  const media = row(page, 'imagevideo');
  const held = media.locator('.sc-file', { hasText: 'held.jpg' });
  await media.locator('.sc-category__row').click();
  await held.waitFor();
  // Only the held picture and one video selected.
  await page.locator('.selection-toolbar [data-action="toggle-all"]').click();
  assert.equal(await toolbarCount(page), '已勾选 0 个');
  await held.click();
  await media.locator('.sc-file', { hasText: 'v00.mp4' }).click();
  assert.equal(await toolbarCount(page), '已勾选 2 个');
  await page.locator('.selection-toolbar [data-action="delete"]').click();
  await page.locator('.confirm-dialog .button--danger', { hasText: '清理' }).click();
  await until(() => scans, (n) => n === 2, 60000);
  await media.waitFor({ timeout: 120000 });
  await media.locator('.sc-category__row').click();
  await media.locator('.sc-file', { hasText: 'held.jpg' }).waitFor();
  assert.equal(await media.locator('.sc-file', { hasText: 'v00.mp4' }).count(), 0);
  assert.equal(await media.locator('.sc-category__count').textContent(), `${VIDEOS} 个文件`);
  assert.ok(existsSync(join(root, ...`${ACCOUNT}/temp/RWTemp/held.jpg`.split('/'))));
  const written = await until(
    () => readdirSync(logsDir).filter((n) => !logsBefore.has(n)),
    (list) => list.length > 0,
    10000,
  );
  assert.equal(written.length, 1);
});
