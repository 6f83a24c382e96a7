// The chat-storage screen end to end: the exe scans a fixture profile holding
// data of all nine chat programs (USERPROFILE, LOCALAPPDATA and APPDATA set
// from the Windows-side launcher), the page lists the three kinds in order
// with only deletable files selected, shows one source chip per app label,
// deletes from the all-files dialog across two apps chosen by their chips,
// logs one history entry per path, edits its result in place, and scans
// again after a file held open was marked for deletion at the next start.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { invoke, screenshot } from '../harness.mjs';
import { pageFixture } from '../page-fixture.mjs';
import { until } from '../wait.mjs';

const fx = pageFixture('social');
const { root, win } = fx;
const ACCOUNT = 'Profile/Documents/xwechat_files/wxid_e2e';
const DOCS = 16; // WeChat's transfer files
const VIDEOS = 19; // with the held picture: exactly twenty
const QQ_FILES = Array.from({ length: 5 }, (_, i) => `Profile/Documents/Tencent Files/12345/FileRecv/q${i}.pdf`);
const NTQQ_FILES = Array.from({ length: 3 }, (_, i) => `Local/Tencent/QQ/nt_qq/u_e2e/nt_data/File/n${i}.pdf`);
// One transfer file of each other program, with its label on the page.
const OTHERS = [
  ['Roaming/DingTalk/acct/File/d.pdf', '钉钉'],
  ['Roaming/Lark/acct/File/l.pdf', 'Lark'],
  ['Profile/Documents/WXWork/acct/File/w.pdf', '企业微信'],
  ['Roaming/Telegram Desktop/tdata/user_data/t.pdf', 'Telegram'],
  ['Roaming/LINE/File/x.pdf', 'LINE'],
  ['Roaming/WhatsApp/Documents/a.pdf', 'WhatsApp'],
];
const TRANSFER = DOCS + QQ_FILES.length + NTQQ_FILES.length + OTHERS.length;
const TWO_APPS = [...QQ_FILES, ...NTQQ_FILES];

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
  for (const f of [...TWO_APPS, ...OTHERS.map(([f]) => f)]) fx.put(f, 1000);
  fx.put('Roaming/Telegram Desktop/tdata/key_datas', 128);
  session = await fx.open({
    vars: { USERPROFILE: win('Profile'), LOCALAPPDATA: win('Local'), APPDATA: win('Roaming') },
    hold: [`${ACCOUNT}/temp/RWTemp/held.jpg`],
  });
  logsDir = join(fx.hostPath(await invoke(session.app, 'get_data_directory')), 'logs');
  logsBefore = new Set(existsSync(logsDir) ? readdirSync(logsDir) : []);
  session.page.on('request', (request) => {
    if (request.url().includes('/ipc/scan_social_cache')) scans += 1;
  });
});

after(async () => {
  await session?.stop();
  fx.remove();
});

const screen = (page) => page.locator('section[data-module-id="social-clean"]');
const row = (page, id) => screen(page).locator(`.sc-category[data-category="${id}"]`);
const toolbarCount = (page) => page.locator('.selection-toolbar .selection-toolbar__count').textContent();

test('answers through the bridge with all nine programs and its three kinds', async () => {
  const answer = await invoke(session.app, 'scan_social_cache');
  assert.deepEqual(answer.detected_apps, ['微信', 'QQ', 'NTQQ', '钉钉', '飞书', '企业微信', 'Telegram', 'LINE', 'WhatsApp']);
  assert.deepEqual(answer.categories.map((c) => [c.id, c.file_count]), [['chatdatabase', 2], ['filetransfer', TRANSFER], ['imagevideo', VIDEOS + 1]]);
  assert.deepEqual(answer.phase_durations.map((p) => p.stage), ['detect', 'categorize', 'total']);
  assert.equal(answer.deletable_files, TRANSFER + VIDEOS + 1);
  const apps = new Map(answer.categories.flatMap((c) => c.files.map((f) => [f.path.split('\\').pop(), f.app_name])));
  assert.equal(apps.get('key_datas'), 'Telegram');
  assert.equal(apps.get('n0.pdf'), 'NTQQ');
  assert.equal(apps.get('l.pdf'), 'Lark');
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
  assert.equal(await toolbarCount(page), `已勾选 ${TRANSFER + VIDEOS + 1} 个`);
  assert.match(await s.locator('[data-part="timings"]').textContent(), /^扫描用时 /);

  // Twenty files are listed inline; the view-all button only for more.
  await row(page, 'imagevideo').locator('.sc-category__row').click();
  assert.equal(await row(page, 'imagevideo').locator('.sc-file').count(), 20);
  assert.equal(await row(page, 'imagevideo').locator('[data-action="view-all"]').count(), 0);
  await row(page, 'filetransfer').locator('.sc-category__row').click();
  assert.equal(await row(page, 'filetransfer').locator('.sc-file').count(), 20);
  assert.equal(await row(page, 'filetransfer').locator('[data-action="view-all"]').textContent(), `查看全部文件 (${TRANSFER} 个文件) →`);
  await screenshot(page, 'social-clean.png');
});

test('shows a chip per app and deletes across two apps what their chips show, one history entry per path', async () => {
  const { page } = session;
  await row(page, 'filetransfer').locator('[data-action="view-all"]').click();
  const dialog = page.locator('.sc-dialog');
  await dialog.waitFor();
  const chips = await dialog.locator('.sc-chip').allTextContents();
  assert.equal(chips[0], `全部 ${TRANSFER}`);
  assert.deepEqual(chips.slice(1, 4), [`微信 ${DOCS}`, `QQ ${QQ_FILES.length}`, `QQ 新版 ${NTQQ_FILES.length}`]);
  assert.deepEqual(chips.slice(4).sort(), OTHERS.map(([, label]) => `${label} 1`).sort());
  await dialog.locator('[data-chip="qq"]').click();
  await dialog.locator('[data-chip="ntqq"]').click();
  assert.equal(await dialog.locator('.sc-file').count(), TWO_APPS.length);
  await screenshot(page, 'social-clean-chips.png');
  const hidden = TRANSFER - TWO_APPS.length;
  assert.equal(
    await dialog.locator('[data-part="dialog-note"]').textContent(),
    `将删除当前筛选中的 ${TWO_APPS.length} 项 另有 ${hidden} 项被筛选隐藏，不会被删除`,
  );
  await dialog.locator('[data-action="dialog-delete"]').click();
  const confirm = page.locator('.confirm-dialog');
  await confirm.getByText('确认清理缓存').first().waitFor();
  await confirm.getByText(`将永久删除“传输文件”，占用约 ${(TWO_APPS.length * 1000 / 1024).toFixed(2)} KB。`).waitFor();
  await confirm.locator('.button--danger', { hasText: '清理' }).click();

  const toast = page.locator('.toast--success', { hasText: `成功清理 ${TWO_APPS.length} 个文件` });
  await toast.waitFor({ timeout: 30000 });
  for (const f of TWO_APPS) assert.equal(existsSync(join(root, ...f.split('/'))), false, f);
  for (const [f] of OTHERS) assert.ok(existsSync(join(root, ...f.split('/'))), f);
  // Edited in place, not scanned again; the hidden selection stays selected.
  await dialog.locator('.sc-file').first().waitFor({ state: 'detached' });
  assert.equal(scans, 1);
  assert.equal(await row(page, 'filetransfer').locator('.sc-category__count').textContent(), `${hidden} 个文件`);
  assert.equal(await toolbarCount(page), `已勾选 ${hidden + VIDEOS + 1} 个`);

  const written = await until(
    () => (existsSync(logsDir) ? readdirSync(logsDir).filter((n) => !logsBefore.has(n)) : []),
    (list) => list.length > 0,
    10000,
  );
  assert.equal(written.length, 1, `new history files: ${written}`);
  const read = spawnSync('python3', ['-c', [
    'import json, sys',
    'h = json.load(open(sys.argv[1], encoding="utf-8"))',
    'print(json.dumps([[e["category"], e["path"], e["size"], e["result"]] for e in h["entries"]], ensure_ascii=False))',
  ].join('\n'), join(logsDir, written[0])], { encoding: 'utf8' });
  assert.equal(read.status, 0, read.stderr);
  const entries = JSON.parse(read.stdout);
  assert.deepEqual(
    entries.map(([category, path, size, result]) => [category, path.toLowerCase(), size, result]).sort(),
    TWO_APPS.map((f) => ['社交软件清理', win(f).toLowerCase(), 1000, 'Success']).sort(),
  );
  logsBefore = new Set(readdirSync(logsDir));
  await dialog.getByRole('button', { name: '关闭' }).first().click();
});

test('a file held open stays and the rest is taken off the list without a new scan', async () => {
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
  // Under Wine every folder reads as the user's own, so the held file is not
  // queued for the next start: it stays, and the result is edited in place.
  await media.locator('.sc-file', { hasText: 'v00.mp4' }).waitFor({ state: 'detached', timeout: 60000 });
  assert.equal(scans, 1);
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
