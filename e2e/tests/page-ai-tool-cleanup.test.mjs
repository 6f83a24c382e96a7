// The AI-tool-cache screen end to end: the exe scans a fixture profile
// (USERPROFILE, LOCALAPPDATA and APPDATA set from the Windows-side launcher)
// holding caches of three tools, the page lists twenty folders of a tool
// inline and offers the rest in a dialog, lists a folder of 50,001 files
// with its truncation note, and deletes: one folder whose file is held open
// beside one that goes (a warning and a new scan), then only the held one
// (an error, a new scan, and no "cleared" text). Through the bridge, the
// four commands answer, a model file is deleted and a path outside the
// tools' folders is refused.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, truncateSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';

import { invoke, screenshot } from '../harness.mjs';
import { pageFixture } from '../page-fixture.mjs';
import { until } from '../wait.mjs';

const fx = pageFixture('ai-tools');
const { root, win } = fx;
const CLAUDE = Array.from({ length: 20 }, (_, i) => `Profile/.claude/p${String(i).padStart(2, '0')}/Cache`);
const TRAE = Array.from({ length: 21 }, (_, i) => `Roaming/Trae/w${String(i).padStart(2, '0')}/GPUCache`);
const MANY = 'Profile/.codex/logs';
const HELD = 'Roaming/Cursor/GPUCache/held.bin';
const FREE = 'Roaming/Cursor/Cache/free.bin';

let session;
let scans = 0;

before(async () => {
  fx.reset();
  CLAUDE.forEach((dir, i) => fx.put(`${dir}/data_${i}`, 100 + i));
  TRAE.forEach((dir, i) => fx.put(`${dir}/data_${i}`, 10 + i));
  const many = join(root, ...MANY.split('/'));
  mkdirSync(many, { recursive: true });
  for (let i = 0; i <= 50000; i += 1) writeFileSync(join(many, `f${String(i).padStart(5, '0')}`), 'x');
  fx.put(HELD, 4096);
  fx.put(FREE, 2048);
  // A model the scan would list: past the size its kind must reach (sparse, so nothing is written).
  const model = join(root, 'Models', 'model.gguf');
  mkdirSync(dirname(model), { recursive: true });
  writeFileSync(model, '');
  truncateSync(model, 64 * 1024 * 1024);
  session = await fx.open({
    vars: { USERPROFILE: win('Profile'), LOCALAPPDATA: win('Local'), APPDATA: win('Roaming') },
    hold: [HELD],
  });
  session.page.on('request', (request) => {
    if (request.url().includes('/ipc/scan_ai_tool_caches')) scans += 1;
  });
});

after(async () => {
  await session?.stop();
  fx.remove();
});

const screen = (page) => page.locator('section[data-module-id="ai-tool-cleanup"]');
const group = (page, id) => screen(page).locator(`.at-group[data-tool="${id}"]`);

test('the four commands answer through the bridge', async () => {
  const answer = await invoke(session.app, 'scan_ai_tool_caches');
  assert.deepEqual(answer.groups.map((g) => [g.toolId, g.entries.length]), [
    ['codex', 1], ['cursor', 2], ['claude-code', 20], ['trae', 21],
  ]);
  assert.equal(answer.totalFiles, 50001 + 2 + 20 + 21);
  const outside = win('Profile/Cache');
  await assert.rejects(invoke(session.app, 'list_ai_cache_files', { path: outside }), { message: `不是 AI 工具缓存目录: ${outside}` });
  const none = await invoke(session.app, 'delete_ai_tool_caches', { paths: [] });
  assert.deepEqual(none, { deleted: 0, failed: [] });
  const refused = await invoke(session.app, 'delete_ai_tool_caches', { paths: [outside] });
  assert.deepEqual(refused, { deleted: 0, failed: [{ path: outside, reason: '不在可清理范围内' }] });

  await assert.rejects(invoke(session.app, 'delete_ai_model', { path: win('Profile') }), { message: '当前目录不是可删除的 AI 模型包' });
  const model = await invoke(session.app, 'delete_ai_model', { path: ` ${win('Models/model.gguf')}\n` });
  assert.equal(model.success_count, 1);
  assert.equal(model.file_results[0].path, win('Models/model.gguf'));
  assert.equal(existsSync(join(root, 'Models', 'model.gguf')), false);
});

test('lists twenty folders inline and the rest in a dialog', async () => {
  const { page } = session;
  await page.click('[data-nav-id="more"]');
  await page.locator('.nav-more__menu').getByText('AI 工具缓存', { exact: true }).click();
  const s = screen(page);
  assert.equal(await s.locator('.empty-state__title').textContent(), '扫描 AI 工具缓存');
  await s.locator('[data-action="scan"]').click();
  await s.locator('.at-group').first().waitFor({ timeout: 120000 });
  assert.deepEqual(await s.locator('.at-group').evaluateAll((els) => els.map((e) => e.dataset.tool)),
    ['codex', 'cursor', 'claude-code', 'trae']);
  assert.equal(await group(page, 'claude-code').locator('[data-part="group-summary"]').textContent(), '20 个缓存目录 · 20 个文件');

  await group(page, 'claude-code').locator('.at-group__row').click();
  assert.equal(await group(page, 'claude-code').locator('.at-entry').count(), 20);
  assert.equal(await group(page, 'claude-code').locator('[data-action="view-all-dirs"]').count(), 0);
  await group(page, 'trae').locator('.at-group__row').click();
  assert.equal(await group(page, 'claude-code').locator('.at-entry').count(), 0);  // one tool open at a time
  assert.equal(await group(page, 'trae').locator('.at-entry').count(), 20);
  const more = group(page, 'trae').locator('[data-action="view-all-dirs"]');
  assert.equal(await more.textContent(), '查看全部 21 个目录');
  const tip = group(page, 'trae').locator('.at-entry .tag--green').first();
  assert.equal(await tip.textContent(), '可清理');
  assert.equal(await tip.getAttribute('title'), '缓存目录，删掉之后对应工具下次会重新生成');
  await screenshot(page, 'ai-tool-cleanup.png');
  await more.click();
  const dirs = page.locator('.at-dirs');
  await dirs.waitFor();
  assert.match(await dirs.textContent(), /Trae/);
  assert.match(await dirs.textContent(), /21 个目录/);
  await dirs.getByRole('button', { name: '关闭' }).first().click();
  await dirs.waitFor({ state: 'detached' });
});

test('lists the files of one folder with the truncation note', async () => {
  const { page } = session;
  await group(page, 'codex').locator('.at-group__row').click();
  await group(page, 'codex').locator('[data-action="view-files"]').click();
  const dialog = page.locator('.at-files');
  await dialog.waitFor();
  const summary = dialog.locator('[data-part="files-summary"]');
  await summary.waitFor({ timeout: 120000 });
  assert.match(await summary.textContent(), /^50,000 个文件 · 48\.83 KB/);
  assert.equal(await dialog.locator('[data-part="files-truncated"]').textContent(), '只显示前 50,000 个文件');
  assert.ok((await dialog.locator('.at-file').count()) > 0);
  await screenshot(page, 'ai-tool-cleanup-files.png');
  await dialog.getByRole('button', { name: '关闭' }).first().click();
  await dialog.waitFor({ state: 'detached' });
});

test('a folder whose file is held open stays, the other goes, and the screen scans again', async () => {
  const { page } = session;
  const before = scans;
  const cursor = group(page, 'cursor');
  await cursor.locator('.tick').first().click();
  assert.equal(await page.locator('.selection-toolbar .selection-toolbar__count').textContent(), '已勾选 2 个');
  await page.locator('.selection-toolbar [data-action="delete"]').click();
  const confirm = page.locator('.confirm-dialog');
  await confirm.getByText('确认删除 2 个缓存目录？').waitFor();
  await confirm.getByText('共 6.00 KB，删除后不会进入回收站。').waitFor();
  await confirm.locator('.button--danger', { hasText: '删除选中' }).click();
  await page.locator('.toast--warning', { hasText: '已删除 1 个，1 个没删掉' }).waitFor({ timeout: 60000 });
  await until(() => scans, (n) => n === before + 1, 60000);
  await cursor.locator('[data-part="group-summary"]', { hasText: '1 个缓存目录 · 1 个文件' }).waitFor({ timeout: 60000 });
  assert.ok(existsSync(join(root, ...HELD.split('/'))));
  assert.equal(existsSync(join(root, ...FREE.split('/'))), false);
});

test('a delete where every path fails scans again without the cleared text', async () => {
  const { page } = session;
  const before = scans;
  const cursor = group(page, 'cursor');
  await cursor.locator('.tick').first().click();
  await page.locator('.selection-toolbar [data-action="delete"]').click();
  await page.locator('.confirm-dialog .button--danger', { hasText: '删除选中' }).click();
  await page.locator('.toast--error', { hasText: '删除失败' }).waitFor({ timeout: 60000 });
  await until(() => scans, (n) => n === before + 1, 60000);
  await cursor.waitFor({ timeout: 60000 });
  assert.equal(await screen(page).getByText('缓存已清理干净').count(), 0);
  assert.ok(existsSync(join(root, ...HELD.split('/'))));
});
