// The page as a whole against the real exe: first start, the window, the
// eleven screens and the page services.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { appAndBrowserForFile, bridgeFetch, invoke, reloadPage } from '../harness.mjs';
import { useTestPage } from '../test-page.mjs';
import { settled, until } from '../wait.mjs';

const SCREENS = [
  ['junk-clean', '系统垃圾', 'primary'],
  ['big-files', '大文件清理', 'primary'],
  ['duplicates', '重复文件', 'primary'],
  ['unused-apps', '软件管理', 'primary'],
  ['shred', '文件粉碎', 'primary'],
  ['social-clean', '聊天空间清理', 'primary'],
  ['migration', '应用和数据迁移', 'primary'],
  ['leftovers', '卸载残留', 'primary'],
  ['ai-tool-cleanup', 'AI 工具缓存', 'advanced'],
  ['startup', '开机启动项', 'advanced'],
  ['windows-ads', '广告组件', 'advanced'],
];

const held = appAndBrowserForFile();

/** Notes what the splash showed and when it faded and left, in page time. */
function watchSplash() {
  const seen = (window.__splash = {});
  document.addEventListener('DOMContentLoaded', () => {
    const el = document.getElementById('initial-splash');
    seen.className = el?.className;
    seen.slogan = el?.querySelector('.splash-slogan')?.textContent;
    seen.theme = document.documentElement.dataset.splashTheme;
    seen.startedAt = Number(document.documentElement.dataset.splashStartedAt);
    new MutationObserver(() => {
      const now = performance.now();
      const splash = document.getElementById('initial-splash');
      if (splash?.classList.contains('splash-screen--exiting')) seen.exitingAt ??= now;
      if (!splash) seen.goneAt ??= now;
    }).observe(document.getElementById('root'), { subtree: true, childList: true, attributes: true });
  });
}

/** A fresh profile (empty local storage); `testHandle` loads the test page, whose window.__marsolinPage reaches the page services. */
async function freshPage({ testHandle = false } = {}) {
  const context = await held.browser.newContext({ viewport: { width: 1080, height: 720 } });
  await context.addInitScript(watchSplash);
  if (testHandle) await useTestPage(context, held.app);
  const page = await context.newPage();
  await page.goto(await held.app.pageUrl());
  return { context, page };
}

const appReady = (page) => page.waitForSelector('.app', { timeout: 10000 });
const windowOp = async (op, body = {}) => (await (await bridgeFetch(held.app, `/window/${op}`, { body })).json()).ok;

/**
 * Resizes until the page stored the size: notifications that arrive before
 * the page finished its start-up restore are ignored on purpose.
 */
async function resizeUntilStored(page, size) {
  await until(
    async () => {
      await windowOp('set_size', size);
      return page
        .waitForFunction(
          (s) => {
            const stored = JSON.parse(localStorage.getItem('varnwick-window-state') ?? 'null');
            return stored?.width === s.width && stored?.height === s.height;
          },
          size,
          { timeout: 2000 },
        )
        .then(() => true, () => false);
    },
    (stored) => stored,
  );
}

const storedWindow = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('varnwick-window-state') ?? 'null'));

describe('first start', () => {
  test('dark splash with the Chinese slogan, then the light app on the default screen', async () => {
    const { context, page } = await freshPage();
    try {
      await appReady(page);
      const splash = await page.evaluate(() => window.__splash);
      assert.equal(splash.className, 'splash-screen splash-screen--dark');
      assert.equal(splash.slogan, 'Marsolin，让空间释放得干净利落');
      assert.equal(splash.theme, 'dark');
      // It fades from 1400 ms and leaves at 1620 ms after the inline script ran
      // (a bundle that starts later than that hands over at once, unfaded).
      if (splash.exitingAt !== undefined) {
        assert.ok(splash.exitingAt - splash.startedAt >= 1390, `faded at ${splash.exitingAt - splash.startedAt} ms`);
      }
      assert.ok(splash.goneAt - splash.startedAt >= 1610, `left at ${splash.goneAt - splash.startedAt} ms`);
      assert.equal(await page.locator('#initial-splash').count(), 0);
      assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'light');
      assert.ok(await page.evaluate(() => document.documentElement.classList.contains('light')));
      assert.equal(await page.locator('.app').getAttribute('data-layout-mode'), 'sidebar');
      assert.ok(await page.locator('section[data-module-id="junk-clean"]').isVisible());
      assert.equal(await page.locator('section[data-module-id]:visible').count(), 1);
      assert.equal(await page.title(), 'Marsolin');
      // The launch code leaves the address; the token is in no storage of the page.
      assert.equal(new URL(page.url()).hash, '');
      const stored = await page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }, window.name]));
      assert.ok(!stored.includes(held.app.token), stored);
      // The sidebar layout grew the 860 x 720 window to its minimum.
      await until(() => windowOp('inner_size'), (size) => size.width === 1080 && size.height === 720);
    } finally {
      await context.close();
    }
  });
});

describe('window size', () => {
  test('is remembered after a resize, never while maximised, and clamped when restored', async () => {
    const { context, page } = await freshPage();
    try {
      await appReady(page);
      await resizeUntilStored(page, { width: 1200, height: 800 });
      assert.deepEqual(await storedWindow(page), { version: 1, width: 1200, height: 800 });

      await windowOp('maximize');
      await page.waitForSelector('[data-window-control="maximize"][title="还原"]');
      // Nothing may be stored: give the 250 ms save timer twice its time, in page time.
      await page.waitForFunction((t) => performance.now() - t >= 600, await page.evaluate(() => performance.now()));
      assert.deepEqual(await storedWindow(page), { version: 1, width: 1200, height: 800 });
      // The restore's resize is saved again, after a timer and two calls to the
      // back end: wait for that save, or it could land on the record set below.
      await page.evaluate(() => localStorage.removeItem('varnwick-window-state'));
      await windowOp('unmaximize');
      await page.waitForSelector('[data-window-control="maximize"][title="最大化"]');
      await until(() => storedWindow(page), (stored) => stored?.width === 1200 && stored?.height === 800);

      await page.evaluate(() => localStorage.setItem('varnwick-window-state', '{"version":1,"width":500,"height":400}'));
      await reloadPage(page, held.app);
      await appReady(page);
      await until(() => windowOp('inner_size'), (size) => size.width === 1080 && size.height === 720);

      await page.evaluate(() => localStorage.setItem('varnwick-window-state', '{"version":1,"width":5000,"height":3000}'));
      await reloadPage(page, held.app);
      await appReady(page);
      await until(() => windowOp('inner_size'), (size) => size.width === 1896 && size.height === 1056);
    } finally {
      await windowOp('set_size', { width: 860, height: 720 });
      await context.close();
    }
  });
});

describe('navigation', () => {
  test('reaches the eleven screens in order and remembers the last one', async () => {
    const { context, page } = await freshPage();
    try {
      await appReady(page);
      const primary = SCREENS.filter(([, , tier]) => tier === 'primary').map(([id]) => id);
      assert.deepEqual(
        await page.locator('.nav-bar__items > .nav-button').evaluateAll((els) => els.map((e) => e.dataset.navId)),
        primary,
      );
      for (const [id, label, tier] of SCREENS) {
        if (tier === 'primary') {
          await page.click(`.nav-bar [data-nav-id="${id}"]`);
        } else {
          await page.click('[data-nav-id="more"]');
          await page.click(`[role="menuitem"][data-nav-id="${id}"]`);
          assert.match(await page.locator('[data-nav-id="more"]').getAttribute('class'), /is-active/);
        }
        const screen = page.locator(`section[data-module-id="${id}"]`);
        assert.ok(await screen.isVisible(), id);
        assert.equal(await screen.getAttribute('aria-label'), label);
        assert.equal(await page.locator('section[data-module-id]:visible').count(), 1);
        const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('varnwick-settings')).activeModuleId);
        assert.equal(stored, id);
      }
      assert.deepEqual(
        await page.locator('section[data-module-id]').evaluateAll((els) => els.map((e) => e.dataset.moduleId)),
        SCREENS.map(([id]) => id),
      );
      await reloadPage(page, held.app);
      await appReady(page);
      assert.ok(await page.locator('section[data-module-id="windows-ads"]').isVisible());
    } finally {
      await context.close();
    }
  });
});

describe('the "more" menu from the keyboard', () => {
  test('arrows move, Escape gives the focus back, Enter chooses, Tab leaves', async () => {
    const { context, page } = await freshPage();
    try {
      await appReady(page);
      const focused = () => page.evaluate(() => document.activeElement?.dataset?.navId ?? document.activeElement?.tagName);
      const menuOpen = async () => (await page.locator('.nav-more__menu[role="menu"]').count()) === 1;
      const press = async (key, navId, open = true) => {
        await page.keyboard.press(key);
        assert.deepEqual([key, await focused(), await menuOpen()], [key, navId, open]);
      };
      // Tab along the page until the menu button has the focus.
      for (let i = 0; i < 40 && (await focused()) !== 'more'; i += 1) await page.keyboard.press('Tab');
      assert.equal(await focused(), 'more');
      assert.equal(await page.locator('[data-nav-id="more"]').getAttribute('aria-expanded'), 'false');

      await press('Enter', 'ai-tool-cleanup');
      assert.equal(await page.locator('[data-nav-id="more"]').getAttribute('aria-expanded'), 'true');
      await press('ArrowDown', 'startup');
      await press('ArrowDown', 'windows-ads');
      await press('ArrowDown', 'windows-ads');
      await press('Home', 'ai-tool-cleanup');
      await press('End', 'windows-ads');
      await press('ArrowUp', 'startup');
      await press('Escape', 'more', false);
      assert.equal(await page.locator('[data-nav-id="more"]').getAttribute('aria-expanded'), 'false');

      await press('ArrowUp', 'windows-ads');
      await press('ArrowUp', 'startup');
      await press('Enter', 'more', false);
      assert.ok(await page.locator('section[data-module-id="startup"]').isVisible());
      assert.match(await page.locator('[data-nav-id="more"]').getAttribute('class'), /is-active/);

      await press('ArrowDown', 'ai-tool-cleanup');
      await press('Shift+Tab', 'more', false);
      await press(' ', 'ai-tool-cleanup');
      await page.keyboard.press('Tab');
      assert.equal(await menuOpen(), false);
      assert.equal(await page.evaluate(() => document.querySelector('.nav-more').contains(document.activeElement)), false);
    } finally {
      await context.close();
    }
  });
});

describe('page services', () => {
  test('the confirmation dialog cancels on a click on its backdrop', async () => {
    const { context, page } = await freshPage({ testHandle: true });
    try {
      await appReady(page);
      await page.evaluate(() => {
        window.__answer = window.__marsolinPage.confirm({ title: '确认删除', description: '删除 3 个文件', warning: '第一行\n第二行', danger: true });
      });
      const dialog = page.locator('.confirm-dialog');
      await dialog.waitFor({ state: 'visible' });
      assert.equal(await dialog.locator('.button--danger').textContent(), '确认');
      await page.mouse.click(8, 360);
      assert.equal(await page.evaluate(() => window.__answer), false);
      await dialog.waitFor({ state: 'detached' });
    } finally {
      await context.close();
    }
  });

  // The dialog is put in transparent and starts its fade two frames later;
  // a colour read before the fade ends is a blend of the dialog and the page.
  test('a check waits until the confirmation dialog has faded in or out, never for an endless spinner', async () => {
    const { context, page } = await freshPage({ testHandle: true });
    try {
      await appReady(page);
      await page.evaluate(() => document.body.append(Object.assign(document.createElement('div'), { className: 'spin' })));
      await page.evaluate(() => {
        void window.__marsolinPage.confirm({ title: '确认删除', description: '删除 3 个文件', danger: true });
      });
      await page.locator('.confirm-dialog').waitFor({ state: 'visible' });
      await settled(page);
      // The backdrop's opacity, which blends the dialog into the page, and the dialog's scale.
      const looks = () =>
        page.evaluate(() => [...document.querySelectorAll('.confirm-dialog')].map((el) => [
          getComputedStyle(el.parentElement).opacity,
          getComputedStyle(el).transform,
        ]));
      assert.deepEqual(await looks(), [['1', 'none']]);
      await page.keyboard.press('Escape');
      await settled(page);
      assert.deepEqual(await looks(), []);
    } finally {
      await context.close();
    }
  });

  test('a toast leaves after 4 s', async () => {
    const { context, page } = await freshPage({ testHandle: true });
    try {
      await appReady(page);
      const shownAt = await page.evaluate(() => {
        window.__marsolinPage.showToast({ type: 'error', title: '扫描大文件失败', description: '无效的磁盘盘符' });
        return performance.now();
      });
      const toast = page.locator('.toast', { hasText: '扫描大文件失败' });
      await toast.waitFor({ state: 'visible' });
      await page.waitForFunction((t) => performance.now() - t >= 3000, shownAt);
      assert.equal(await toast.count(), 1, 'still there after 3 s');
      await toast.waitFor({ state: 'detached', timeout: 3000 });
      const goneAfter = await page.evaluate((t) => performance.now() - t, shownAt);
      assert.ok(goneAfter >= 4000, `left after ${goneAfter} ms`);
    } finally {
      await context.close();
    }
  });

  test('the drive selector lists the drives of the prefix', async () => {
    const drives = await invoke(held.app, 'get_local_drives');
    assert.ok(drives.some((d) => d.drive_letter === 'C:' && d.is_system), 'the prefix has its system drive C:');
    const { context, page } = await freshPage({ testHandle: true });
    try {
      await appReady(page);
      await page.evaluate(() => window.__marsolinPage.showDriveSelector());
      const panel = page.locator('[data-e2e-panel="drives"]');
      await page.waitForFunction(() => document.querySelector('[data-e2e-panel="drives"]')?.dataset.value === 'C:');
      await panel.locator('.dropdown__trigger').click();
      const options = await panel.locator('[role="option"]').evaluateAll((els) =>
        els.map((e) => ({ label: e.textContent, title: e.getAttribute('title') })),
      );
      assert.deepEqual(
        options.map((o) => o.label),
        drives.map((d) => (d.volume_name ? `${d.drive_letter} · ${d.volume_name}` : d.drive_letter)),
      );
      const c = options.find((o) => o.label.startsWith('C:'));
      assert.match(c.title, /^C: · .*可用 [\d.]+ (GB|MB|KB|B) · 总计 [\d.]+ (GB|MB|KB|B) · 系统盘/);
    } finally {
      await context.close();
    }
  });
});

describe('start-up', () => {
  test('asks only for the disk and the health score; a screen asks for its drives when first shown', async () => {
    const { context, page } = await freshPage();
    const sent = [];
    page.on('request', (r) => {
      const m = /\/ipc\/([a-z_]+)$/.exec(new URL(r.url()).pathname);
      if (m) sent.push(m[1]);
    });
    try {
      await reloadPage(page, held.app);
      await appReady(page);
      // Every screen built at start would have asked by the time both answers are in.
      await until(() => [...sent], (s) => s.includes('get_disk_info') && s.includes('get_health_score'));
      await page.waitForLoadState('load');
      assert.deepEqual([...sent].sort(), ['get_disk_info', 'get_health_score']);
      await page.click('.nav-bar [data-nav-id="big-files"]');
      await until(() => [...sent], (s) => s.includes('get_local_drives') && s.includes('check_admin_privilege'));
    } finally {
      await context.close();
    }
  });
});

describe('keyboard', () => {
  test('the drive list opens, moves and chooses from the keyboard and gives the focus back', async () => {
    const { context, page } = await freshPage({ testHandle: true });
    try {
      await appReady(page);
      await page.evaluate(() => window.__marsolinPage.showDriveSelector());
      await page.waitForFunction(() => document.querySelector('[data-e2e-panel="drives"]')?.dataset.value === 'C:');
      const panel = page.locator('[data-e2e-panel="drives"]');
      const trigger = panel.locator('.dropdown__trigger');
      await trigger.focus();
      await page.keyboard.press('ArrowDown');
      const list = panel.locator('[role="listbox"]');
      await list.waitFor();
      assert.ok(await list.evaluate((el) => el === document.activeElement));
      const labels = await panel.locator('[role="option"]').allTextContents();
      const from = labels.findIndex((l) => l.startsWith('C:'));
      await page.keyboard.press('Escape');
      await list.waitFor({ state: 'detached' });
      assert.ok(await trigger.evaluate((el) => el === document.activeElement), 'Escape gives the focus back');

      await page.keyboard.press('Enter');
      await list.waitFor();
      await page.keyboard.press('End');
      await page.keyboard.press('Enter');
      await list.waitFor({ state: 'detached' });
      const want = labels.at(-1).slice(0, 2);
      assert.equal(await panel.getAttribute('data-value'), want, `from ${labels[from]} to the last of ${labels}`);
      assert.ok(await trigger.evaluate((el) => el === document.activeElement));
    } finally {
      await context.close();
    }
  });

  test('the confirmation dialog takes the focus, keeps Tab inside, cancels on Escape and gives the focus back', async () => {
    const { context, page } = await freshPage({ testHandle: true });
    try {
      await appReady(page);
      const settings = page.locator('[data-window-control="settings"]');
      await settings.focus();
      await page.evaluate(() => {
        window.__answer = window.__marsolinPage.confirm({ title: '确认删除', description: '删除 3 个文件', danger: true });
      });
      const dialog = page.locator('.confirm-dialog');
      await dialog.waitFor({ state: 'visible' });
      await page.waitForFunction(() => document.activeElement?.closest('.confirm-dialog') !== null);
      assert.equal(await page.evaluate(() => document.activeElement.textContent), '取消');
      for (let i = 0; i < 5; i += 1) {
        await page.keyboard.press(i % 2 ? 'Shift+Tab' : 'Tab');
        assert.ok(await page.evaluate(() => document.activeElement?.closest('.confirm-dialog') !== null), `Tab ${i}`);
      }
      await page.keyboard.press('Escape');
      assert.equal(await page.evaluate(() => window.__answer), false);
      await dialog.waitFor({ state: 'detached' });
      assert.ok(await settings.evaluate((el) => el === document.activeElement), 'the focus is back on the settings button');
    } finally {
      await context.close();
    }
  });
});

describe('one-click scan', () => {
  test('starts the scan of the screens built so far and opens the module that finished', async () => {
    const { context, page } = await freshPage({ testHandle: true });
    try {
      await appReady(page);
      const scanned = page.waitForRequest((r) => r.url().endsWith('/ipc/scan_junk_files'));
      await page.evaluate(() => window.__marsolinPage.startOneClickScan());
      await scanned;
      await page.waitForSelector('.app[data-expanded-module="junk-clean"]', { timeout: 120000 });
      assert.match(await page.locator('section[data-module-id="junk-clean"] .module-frame__badge').getAttribute('data-status'), /^done$/);
    } finally {
      await context.close();
    }
  });
});
