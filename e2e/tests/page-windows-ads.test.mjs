// The Windows advertising screen against the real exe: the twelve toggles
// read from the prefix's own per-user values, one switch, turning all off,
// a refused write, and the screen in each language.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildFolder, invoke, openApp, reloadPage, screenshot } from '../harness.mjs';

// The values of the prefix: cleared, denied and given back by a helper
// running in the prefix (tests/e2e_support/ads_registry.cpp).
const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
function adsRegistry(op) {
  const build = buildFolder();
  const child = spawn('bash', [join(repo, 'scripts', 'wine-run.sh'), build,
    join(build, 'tests', 'e2e_support', 'ads_registry.exe'), op], { stdio: 'inherit' });
  return new Promise((done, fail) =>
    child.on('exit', (code) => (code === 0 ? done() : fail(new Error(`ads_registry ${op} ended with ${code}`)))));
}

let session;

before(async () => {
  await adsRegistry('clear');
  session = await openApp();
});

after(async () => {
  await session?.stop();
  await adsRegistry('clear');
});

const rows = (page) => page.locator('.ads-row:not(.ads-row--head)');
const states = (page) => page.locator('.ads-state').allTextContents();

async function openScreen(page) {
  await page.click('[data-nav-id="more"]');
  await page.locator('.nav-more__menu').getByText('广告组件', { exact: true }).click();
  await page.locator('.ads-screen').waitFor();
}

test('first visit shows twelve ads still showing; one switch keeps its state after a new check', async () => {
  const { page } = session;
  await openScreen(page);
  await page.getByText('共 12 项，已关闭 0 项', { exact: true }).waitFor();
  assert.equal(await rows(page).count(), 12);
  assert.deepEqual(await states(page), Array(12).fill('还在显示'));

  const first = rows(page).first().locator('.ads-switch');
  assert.equal(await first.getAttribute('aria-pressed'), 'false');
  assert.equal(await first.getAttribute('aria-label'), '关闭这条广告');
  await first.click();
  await page.getByText('共 12 项，已关闭 1 项', { exact: true }).waitFor();
  assert.equal(await first.getAttribute('aria-pressed'), 'true');
  assert.equal(await first.getAttribute('aria-label'), '恢复显示');

  await page.getByRole('button', { name: '重新检查' }).click();
  await page.getByText('共 12 项，已关闭 1 项', { exact: true }).waitFor();
  assert.equal(await rows(page).first().locator('.ads-state').textContent(), '已关闭');
  assert.equal(await rows(page).nth(1).locator('.ads-state').textContent(), '还在显示');
});

test('a refused write shows the back end’s text in an error toast', async () => {
  const { page } = session;
  await adsRegistry('deny');
  try {
    await rows(page).nth(9).locator('.ads-switch').click();
    const toast = page.locator('.toast--error');
    await toast.waitFor();
    assert.equal(await toast.locator('.toast__title').textContent(), '操作失败');
    assert.match(await toast.locator('.toast__desc').textContent(), /^写入注册表被拒绝（.+）。这些开关本身不需要管理员权限/);
    assert.equal(await rows(page).nth(9).locator('.ads-switch').getAttribute('aria-pressed'), 'false');
  } finally {
    await adsRegistry('restore');
  }
  await page.locator('.toast--error .toast__close').click();
});

test('turning all off toasts the count, disables the button and shows the note', async () => {
  const { page, app } = session;
  await page.getByRole('button', { name: '全部关闭' }).click();
  await page.locator('.toast--success', { hasText: '已关闭 12 项广告' }).waitFor();
  const done = page.getByRole('button', { name: '已全部关闭' });
  await done.waitFor();
  assert.equal(await done.isDisabled(), true);
  assert.deepEqual(await states(page), Array(12).fill('已关闭'));
  await page.getByText('Windows 自带的推广内容已经全部关闭，系统界面会清爽很多。').waitFor();
  await screenshot(page, 'windows-ads.png');
  // The bridge answers the same.
  const list = await invoke(app, 'scan_windows_ad_toggles');
  assert.equal(list.filter((x) => x.adDisabled).length, 12);
});

test('the screen in each language shows no raw key', async () => {
  const { page } = session;
  const seen = {};
  for (const [lng, summary] of [['zh-TW', '共 12 項，已關閉 12 項'], ['en', '12 items, 12 turned off'],
    ['ja', '全 12 項目、12 項目オフ'], ['zh', '共 12 项，已关闭 12 项']]) {
    await page.evaluate((l) => {
      const s = JSON.parse(localStorage.getItem('varnwick-settings') ?? '{}');
      localStorage.setItem('varnwick-settings', JSON.stringify({ ...s, language: l, activeModuleId: 'windows-ads' }));
    }, lng);
    await reloadPage(page, session.app);
    await page.locator('.ads-screen').waitFor();
    await page.getByText(summary, { exact: true }).waitFor();
    const text = await page.locator('.ads-screen').innerText();
    assert.equal(/\bads\.\w+|common:/.test(text), false, `${lng}: ${text}`);
    seen[lng] = text;
  }
  assert.match(seen.en, /Still showing|Off/);
  assert.match(seen.ja, /オフ済み/);
});
