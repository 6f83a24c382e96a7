// The settings dialog against the real exe: languages, theme and font size
// across reloads, and the about tab filled from the back end.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { invoke, launchBrowser, reloadPage, screenshot, startApp } from '../harness.mjs';

const LANGUAGES = [
  ['zh-TW', '繁體中文', '系統垃圾', '設定'],
  ['en', 'English', 'System junk', 'Settings'],
  ['ja', '日本語', 'システムのゴミ', '設定'],
  ['zh', '简体中文', '系统垃圾', '设置'],
];
const TABS = ['general', 'guide', 'about'];

let app;
let browser;
let context;
let page;

before(async () => {
  app = await startApp();
  browser = await launchBrowser();
  context = await browser.newContext({ viewport: { width: 1080, height: 720 } });
  // What the splash showed, read once the document is parsed: a slow start
  // under Wine can hand over before the test looks.
  await context.addInitScript(() =>
    document.addEventListener('DOMContentLoaded', () => {
      const el = document.getElementById('initial-splash');
      window.__splash = { className: el?.className, slogan: el?.querySelector('.splash-slogan')?.textContent };
    }),
  );
  page = await context.newPage();
  await page.goto(await app.pageUrl());
  await appReady();
});

after(async () => {
  await browser?.close().catch(() => {});
  await app?.stop();
});

function appReady() {
  return page.waitForSelector('.app', { timeout: 10000 });
}

async function openSettings(tab = 'general') {
  const dialog = page.locator('.settings-dialog');
  if (!(await dialog.isVisible())) await page.click('[data-window-control="settings"]');
  await dialog.waitFor({ state: 'visible' });
  await page.click(`[data-settings-tab="${tab}"]`);
  return dialog;
}

async function closeSettings() {
  await page.click('.settings-main__header .icon-button');
  await page.locator('.settings-dialog').waitFor({ state: 'hidden' });
}

/** Words that look like translation keys: "about.version", "settings:title". */
function rawKeys(text) {
  const namespaced = text.match(/\b(?:common|nav|settings|junkClean|modules|ui|ai):[\w.]+/g) ?? [];
  const dotted = text.match(/(?<![\w.])[a-z][a-zA-Z]*(?:\.[a-z][a-zA-Z]*)+(?![\w.])/g) ?? [];
  return [...namespaced, ...dotted];
}

describe('languages', () => {
  test('each of the four languages switches the page at once, with no key names on screen', async () => {
    for (const [lng, option, junkLabel, settingsTitle] of LANGUAGES) {
      const dialog = await openSettings('general');
      await dialog.locator('.language-select .dropdown__trigger').click();
      await dialog.locator('.language-select [role="option"]', { hasText: option }).click();
      await page.waitForFunction(
        (l) => JSON.parse(localStorage.getItem('varnwick-settings') ?? '{}').language === l,
        lng,
      );
      assert.equal(await page.locator('.nav-bar [data-nav-id="junk-clean"]').textContent(), junkLabel);
      assert.equal(await dialog.locator('.settings-nav__title').textContent(), settingsTitle);
      await screenshot(dialog, `settings-${lng}.png`);
      for (const tab of TABS) {
        await openSettings(tab);
        if (tab === 'about') await page.waitForSelector('[data-about-row="os"]', { timeout: 20000 });
        const text = await page.evaluate(() => document.body.innerText);
        assert.deepEqual(rawKeys(text), [], `${lng}/${tab}`);
        if (tab !== 'general') await screenshot(page, `settings-${lng}-${tab}.png`);
      }
      await closeSettings();
      const text = await page.evaluate(() => document.body.innerText);
      assert.deepEqual(rawKeys(text), [], `${lng} main window`);
    }
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-CN');
  });

  test('the splash after a reload speaks the stored language', async () => {
    await page.evaluate(() => {
      const s = JSON.parse(localStorage.getItem('varnwick-settings'));
      localStorage.setItem('varnwick-settings', JSON.stringify({ ...s, language: 'en' }));
    });
    await reloadPage(page, app);
    await appReady();
    assert.equal((await page.evaluate(() => window.__splash)).slogan, 'Marsolin — free up space, cleanly and quickly');
    assert.equal(await page.locator('.nav-bar [data-nav-id="junk-clean"]').textContent(), 'System junk');
    const dialog = await openSettings('general');
    await dialog.locator('.language-select .dropdown__trigger').click();
    await dialog.locator('.language-select [role="option"]', { hasText: '简体中文' }).click();
    await closeSettings();
  });
});

describe('theme and font size', () => {
  test('persist across a reload', async () => {
    const dialog = await openSettings('general');
    await dialog.locator('[data-theme-option="dark"]').click();
    await dialog.locator('[data-font-size-option="large"]').click();
    const state = () =>
      page.evaluate(() => ({
        theme: document.documentElement.getAttribute('data-theme'),
        dark: document.documentElement.classList.contains('dark'),
        fontSize: getComputedStyle(document.documentElement).fontSize,
      }));
    assert.deepEqual(await state(), { theme: 'dark', dark: true, fontSize: '16px' });
    await reloadPage(page, app);
    await appReady();
    assert.equal((await page.evaluate(() => window.__splash)).className, 'splash-screen splash-screen--dark');
    assert.deepEqual(await state(), { theme: 'dark', dark: true, fontSize: '16px' });

    await openSettings('general');
    await dialog.locator('[data-font-size-option="custom"]').click();
    const field = dialog.locator('.number-field input');
    await field.fill('40');
    await field.blur();
    assert.equal(await field.inputValue(), '36');
    assert.equal((await state()).fontSize, '36px');
    await field.fill('');
    await field.blur();
    assert.equal(await field.inputValue(), '36');
    await reloadPage(page, app);
    await appReady();
    assert.equal((await state()).fontSize, '36px');

    await openSettings('general');
    await dialog.locator('[data-theme-option="light"]').click();
    await dialog.locator('[data-font-size-option="standard"]').click();
    assert.deepEqual(await state(), { theme: 'light', dark: false, fontSize: '14px' });
    assert.deepEqual(
      await page.evaluate(() => [localStorage.getItem('varnwick-theme'), localStorage.getItem('varnwick-font-size'), localStorage.getItem('varnwick-custom-font-size')]),
      ['light', 'standard', '36'],
    );
    await closeSettings();
  });
});

describe('about tab', () => {
  test('shows the version, the edition and the system rows of the back end', async () => {
    const [info, channel] = await Promise.all([invoke(app, 'get_system_info'), invoke(app, 'get_distribution_channel')]);
    await openSettings('about');
    await page.waitForSelector('[data-about-row="os"]', { timeout: 20000 });
    // The edition shows once the back end has answered.
    await page.waitForFunction(() => !document.querySelector('[data-about="version"]')?.textContent?.includes('...'), null, {
      timeout: 20000,
    });
    const row = (key) => page.locator(`[data-about-row="${key}"] dd`).textContent();
    assert.equal(
      await page.locator('[data-about="version"]').textContent(),
      `版本 2.76.0 · ${channel === 'portable' ? '便携版' : '安装版'}`,
    );
    assert.equal(await row('os'), info.os_version);
    assert.equal(await page.locator('[data-about-row="os"] dd').getAttribute('title'), info.os_version);
    assert.equal(await row('arch'), 'x64 (64位)');
    assert.equal(await row('cpu'), info.cpu_info);
    assert.equal(await row('cores'), `${info.cpu_cores} CPU 核心数`);
    assert.match(await row('memory'), /^[\d.]+ (GB|MB|KB|B) 可用 \/ [\d.]+ (GB|MB|KB|B) 总计$/);
    assert.equal(await row('computer'), info.computer_name);
    assert.equal(await row('user'), info.user_name);
    assert.match(await row('uptime'), /^\d+ 天 \d+ 小时 \d+ 分钟$/);
    await closeSettings();
  });
});
