// Every screen, the settings dialog and the confirm dialogs through
// axe-core's WCAG 2.1 A/AA rules, in the four languages, each screen after
// its data has loaded. One file per theme keeps each file well inside the
// runner's per-file limit on a slow machine.
import { describe, test } from 'node:test';
import { appAndBrowserForFile } from './harness.mjs';
import { accessibilityFindings } from './axe.mjs';
import { useTestPage } from './test-page.mjs';

const LANGUAGES = ['zh', 'zh-TW', 'en', 'ja'];
const PRIMARY = ['junk-clean', 'big-files', 'duplicates', 'unused-apps', 'shred', 'social-clean', 'migration', 'leftovers'];
const ADVANCED = ['ai-tool-cleanup', 'startup', 'windows-ads'];

/**
 * Resolves once the data shown in `selector` has loaded: nothing in it spins
 * and its content has stayed the same for a moment. (That the page has also
 * stopped moving is the check's own wait, in axe.mjs.)
 */
async function loaded(page, selector) {
  await page.waitForFunction(
    (sel) => {
      const root = document.querySelector(sel);
      if (!root) return false;
      const state = (window.__loaded ??= new Map());
      const html = root.innerHTML;
      const now = performance.now();
      const seen = state.get(sel);
      // A panel kept hidden (aria-hidden) holds its spinner for later.
      const spinning = [...root.querySelectorAll('.spin')].some(
        (e) => !e.parentElement?.closest('[aria-hidden="true"]') && e.checkVisibility(),
      );
      if (!seen || seen.html !== html || spinning) {
        state.set(sel, { html, since: now });
        return false;
      }
      return now - seen.since >= 400;
    },
    selector,
    { polling: 100, timeout: 60000 },
  );
}

async function openScreen(page, id) {
  if (PRIMARY.includes(id)) {
    await page.click(`.nav-bar [data-nav-id="${id}"]`);
  } else {
    await page.click('[data-nav-id="more"]');
    await page.click(`[role="menuitem"][data-nav-id="${id}"]`);
  }
  const selector = `section[data-module-id="${id}"]`;
  await page.locator(selector).waitFor({ state: 'visible' });
  await loaded(page, selector);
}

/** The findings of each view of one language and theme, by view. */
async function checkAll(app, browser, lng, theme) {
  const context = await browser.newContext({ viewport: { width: 1080, height: 720 } });
  await context.addInitScript(
    ({ lng, theme }) => {
      if (sessionStorage.getItem('a11y-set')) return;
      sessionStorage.setItem('a11y-set', '1');
      localStorage.setItem('varnwick-settings', JSON.stringify({ language: lng }));
      localStorage.setItem('varnwick-theme', theme);
    },
    { lng, theme },
  );
  await useTestPage(context, app);
  const page = await context.newPage();
  const found = [];
  const note = async (view, options) => {
    for (const line of await accessibilityFindings(page, options)) found.push(`[${lng} ${theme}] ${view}: ${line}`);
  };
  try {
    await page.goto(await app.pageUrl());
    await page.waitForSelector('.app', { timeout: 20000 });
    await page.waitForFunction((t) => document.documentElement.getAttribute('data-theme') === t, theme);
    for (const id of [...PRIMARY, ...ADVANCED]) {
      await openScreen(page, id);
      await note(id);
      if (id === 'startup') {
        // Each group's rows show only while it is open.
        const headers = page.locator('.startup-group__header');
        for (let i = 0; i < (await headers.count()); i++) {
          if ((await headers.nth(i).getAttribute('aria-expanded')) !== 'true') await headers.nth(i).click();
          await loaded(page, 'section[data-module-id="startup"]');
          await note(`startup group ${i + 1}`);
        }
      }
    }
    await page.click('[data-window-control="settings"]');
    const dialog = page.locator('.settings-dialog');
    await dialog.waitFor({ state: 'visible' });
    for (const tab of ['general', 'guide', 'about']) {
      await page.click(`[data-settings-tab="${tab}"]`);
      await loaded(page, '.settings-dialog');
      // The screen behind a dialog was checked on its own.
      await note(`settings ${tab}`, { within: '.settings-dialog' });
    }
    await page.click('.settings-main__header .icon-button');
    await dialog.waitFor({ state: 'hidden' });
    for (const danger of [false, true]) {
      await page.evaluate((d) => {
        void window.__marsolinPage.confirm({ title: 'T', description: 'D', warning: 'W', danger: d });
      }, danger);
      const confirm = page.locator('.confirm-dialog');
      await confirm.waitFor({ state: 'visible' });
      await loaded(page, '.confirm-dialog');
      await note(danger ? 'confirm (danger)' : 'confirm', { within: '.confirm-dialog' });
      await page.keyboard.press('Escape');
      await confirm.waitFor({ state: 'detached' });
    }
  } finally {
    await context.close();
  }
  return found;
}

/** The four languages' passes in `theme`, with an app and a browser of their own. */
export function accessibilityPasses(theme) {
  const held = appAndBrowserForFile();

  describe(`accessibility, ${theme} theme`, () => {
    for (const lng of LANGUAGES) {
      test(`every screen and dialog in ${lng}, ${theme} theme, has no critical or serious violation`, async () => {
        const found = await checkAll(held.app, held.browser, lng, theme);
        if (found.length) throw new Error(`${found.length} violation(s):\n${found.join('\n')}`);
      });
    }
  });
}
