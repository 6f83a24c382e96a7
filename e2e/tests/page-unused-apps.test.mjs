// The installed-programs screen end to end, with the page's timers on
// Playwright's clock: a real NSIS program installed silently into the
// test's folder is armed, confirmed and uninstalled by its own silent
// uninstaller; the 2 s watch sees it gone, and the offer lists the AppData
// folder it left, recycles it into $HOME's trash, and shows that a link
// named like it stayed where it was. An entry whose
// uninstaller is Wine's `cmd.exe /c exit` and whose folder stays is
// unmarked at 300 s without a toast; a stale entry is forgotten (Wine's
// `reg query` no longer finds its key). Then the screen in each language.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { userInfo } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { assertAccessible } from '../axe.mjs';
import { buildFolder, invoke, reloadPage, screenshot } from '../harness.mjs';
import { pageFixture } from '../page-fixture.mjs';
import { until } from '../wait.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const build = buildFolder();
const prefix = join(build, 'wine', 'prefix');
const trash = join(build, 'wine', 'home', '.local', 'share', 'Trash');
const roaming = join(prefix, 'drive_c', 'users', userInfo().username, 'AppData', 'Roaming');
const local = join(prefix, 'drive_c', 'users', userInfo().username, 'AppData', 'Local');
// Letters only, so the program's name and its folder share one word.
const L = String(process.pid).replace(/\d/g, (d) => 'abcdefghij'[Number(d)]);
const NSIS = `Qzl${L}`;
const NSIS_NAME = `Qzl${L} Probe`;
// The machine's list: a per-user entry of an elevated program starts only as
// the desktop user, and a headless prefix has no desktop shell to lend its token.
const UNINSTALL = 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall';
const KEEPS = `Wexkeep${L}`;
const STALE = `Wexstale${L}`;

const fx = pageFixture('unused-apps');
const { root, win } = fx;
let session;

function wine(args, check = true) {
  const done = spawnSync('bash', [join(repo, 'scripts', 'wine-run.sh'), build, ...args], { encoding: 'utf8' });
  if (check && done.status !== 0) throw new Error(`${args.join(' ')}: ${done.status} ${done.stderr}`);
  return done;
}

function addEntry(name, values) {
  for (const [value, data] of Object.entries(values)) {
    wine(['reg', 'add', `${UNINSTALL}\\${name}`, '/v', value, '/t', 'REG_SZ', '/d', data, '/f']);
  }
}

function cleanup() {
  for (const key of [`HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${NSIS}`, `${UNINSTALL}\\${KEEPS}`, `${UNINSTALL}\\${STALE}`]) {
    wine(['reg', 'delete', key, '/f'], false);
  }
  rmSync(join(roaming, NSIS), { recursive: true, force: true });
  rmSync(join(local, NSIS), { recursive: true, force: true });
  for (const name of [NSIS, NSIS.toLowerCase()]) {
    rmSync(join(trash, 'files', name), { recursive: true, force: true });
    rmSync(join(trash, 'info', `${name}.trashinfo`), { force: true });
  }
}

before(async () => {
  cleanup();
  fx.reset();
  const src = join(root, 'src');
  mkdirSync(src, { recursive: true });
  const script = readFileSync(join(repo, 'tests', 'installed_apps', 'installers', 'nsis_app.nsi'), 'utf8')
    .replaceAll('Marsolin NSIS Test', NSIS_NAME)
    .replaceAll('Marsolin Tests', 'Qzl Labs')
    .replace('C:\\marsolin-test\\installed_apps\\nsis-app', win(NSIS))
    .replaceAll('MarsolinNsisTest', NSIS);
  writeFileSync(join(src, 'probe.nsi'), script);
  writeFileSync(join(src, 'payload.txt'), 'payload\n');
  const made = spawnSync('makensis', ['-V2', `-DOUT=${join(root, 'probe_setup.exe')}`, 'probe.nsi'], { cwd: src, encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  wine([join(root, 'probe_setup.exe'), '/S']);
  assert.ok(existsSync(join(root, NSIS, 'uninst.exe')), 'the program is installed');
  assert.ok(existsSync(join(roaming, NSIS, 'settings.ini')), 'the program made its AppData folder');

  fx.put('Keeps/keeps.dat', 2048);
  // A link named like the program, leading out of the roots: the bin never takes it.
  mkdirSync(local, { recursive: true });
  symlinkSync(join(root, 'Keeps'), join(local, NSIS));
  addEntry(KEEPS, { DisplayName: `Wexkeep${L} Tool`, InstallLocation: win('Keeps'), UninstallString: 'C:\\windows\\system32\\cmd.exe /c exit' });
  addEntry(STALE, { DisplayName: `Wexstale${L} Tool`, InstallLocation: win('Gone'), UninstallString: `"${win('Gone/uninst.exe')}"` });

  session = await fx.open();
  await session.page.clock.install();
  await reloadPage(session.page, session.app);
});

after(async () => {
  await session?.stop();
  cleanup();
  fx.remove();
});

const screen = (page) => page.locator('section[data-module-id="unused-apps"]');
const row = (page, id) => screen(page).locator(`.ua-row[data-app-id="${id}"]`);
const toast = (page, text) => page.locator('.toast', { hasText: text });

async function openScreen(page) {
  await page.click('[data-nav-id="unused-apps"]');
  await screen(page).locator('[data-action="scan"]').click();
  await row(page, NSIS).waitFor();
}

test('the leftover commands answer through the bridge', async () => {
  const { app } = session;
  const empty = await invoke(app, 'delete_leftover_folders', { paths: [] });
  assert.deepEqual(empty, { deleted_count: 0, deleted_size: 0, failed_paths: [], errors: [], skipped_executables: [] });
  const outside = win('Keeps');
  const refused = await invoke(app, 'recycle_leftover_folders', { paths: [outside] });
  assert.deepEqual(refused, { deleted_count: 0, deleted_size: 0, failed_paths: [outside], errors: ['路径不在可清理范围内'], skipped_executables: [] });
  const deleted = await invoke(app, 'delete_leftover_folders', { paths: [outside] });
  assert.deepEqual(deleted.failed_paths, [outside]);
  await assert.rejects(invoke(app, 'delete_leftover_folders', { path: outside }), /invalid args `paths`/);
  assert.ok(existsSync(join(root, 'Keeps', 'keeps.dat')));
  assert.deepEqual(await invoke(app, 'scan_leftovers_for_app', { appName: `Plimbrowse${L}`, installLocation: '' }), []);
});

test('two clicks uninstall the program, the watch sees it gone and its leftover goes to the bin', async () => {
  const { page } = session;
  await openScreen(page);
  await screen(page).getByText(/\d+ 个候选，合计约/).waitFor();
  const other = row(page, KEEPS);
  const probe = row(page, NSIS);
  // Arming one row and then another leaves only the second armed.
  await probe.locator('.ua-row__action').click();
  assert.equal(await probe.getAttribute('data-state'), 'confirmUninstall');
  await probe.getByText('再点一次会启动这个程序自己的卸载窗口，卸载过程由它负责').waitFor();
  await other.locator('.ua-row__action').click();
  assert.equal(await probe.getAttribute('data-state'), 'uninstall');
  assert.equal(await other.getAttribute('data-state'), 'confirmUninstall');
  await probe.locator('.ua-row__action').click();
  await probe.locator('.ua-row__action').click();
  await toast(page, '卸载已开始').waitFor();
  assert.equal(await probe.getAttribute('data-state'), 'uninstalling');
  await until(() => existsSync(join(root, NSIS, 'uninst.exe')), (v) => v === false, 60000);
  await page.clock.runFor(2000);
  await toast(page, `${NSIS_NAME} 已卸载`).waitFor({ timeout: 30000 });
  const offer = page.locator('.ua-offer');
  await offer.waitFor({ timeout: 60000 });
  const listed = await offer.locator('.ua-offer__item').evaluateAll((items) => items.map((i) => i.dataset.path));
  assert.equal(listed.length, 2, JSON.stringify(listed));
  const inRoaming = listed.find((p) => new RegExp(`\\\\AppData\\\\Roaming\\\\${NSIS}$`, 'i').test(p));
  const inLocal = listed.find((p) => new RegExp(`\\\\AppData\\\\Local\\\\${NSIS}$`, 'i').test(p));
  assert.ok(inRoaming && inLocal, JSON.stringify(listed));
  assert.ok(inRoaming.endsWith(`\\${NSIS}`), inRoaming);
  await offer.getByText('回收站不接受的文件夹（放不下或文件被占用）会留在原处，不会被永久删除。').waitFor();
  await screenshot(page, 'unused-apps-offer.png');
  await offer.locator('[data-action="recycle"]').click();
  await toast(page, /已移进回收站：1 个文件夹/).waitFor({ timeout: 30000 });
  // Something stayed: the dialog says which folder went into the bin and which stayed, and why.
  const outcome = offer.locator('[data-part="recycle-outcome"]');
  await outcome.waitFor({ timeout: 30000 });
  const group = (kind) => outcome.locator(`[data-outcome="${kind}"] .recycle-outcome__item`)
    .evaluateAll((items) => items.map((i) => i.dataset.path));
  assert.deepEqual(await group('recycled'), [inRoaming]);
  assert.deepEqual(await group('stayed'), [inLocal]);
  await outcome.getByText('已移进回收站（1 个）').waitFor();
  await outcome.getByText('留在原处，没有删除（1 个）').waitFor();
  await outcome.locator('[data-outcome="stayed"]').getByText('路径不在可清理范围内').waitFor();
  await screenshot(page, 'unused-apps-offer-outcome.png');
  await assertAccessible(page, 'the offer after a recycle', { within: '.ua-offer' });
  await offer.locator('[data-action="close"]').click();
  await offer.waitFor({ state: 'detached' });
  assert.equal(existsSync(join(roaming, NSIS)), false);
  assert.ok(lstatSync(join(local, NSIS)).isSymbolicLink(), 'the link stayed');
  assert.ok(existsSync(join(root, 'Keeps', 'keeps.dat')));
  // The offer names folders as the disk spells them, and the bin keeps the name it is given.
  const binned = readdirSync(join(trash, 'files')).filter((f) => f.toLowerCase() === NSIS.toLowerCase());
  assert.deepEqual(binned, [NSIS]);
  assert.ok(existsSync(join(trash, 'files', NSIS, 'settings.ini')));
});

test('an uninstaller that changes nothing is unmarked at 300 s without a toast', async () => {
  const { page } = session;
  const keeps = row(page, KEEPS);
  await keeps.locator('.ua-row__action').click();
  await keeps.locator('.ua-row__action').click();
  await toast(page, '卸载已开始').waitFor();
  assert.equal(await keeps.getAttribute('data-state'), 'uninstalling');
  await page.clock.runFor(2000);
  await page.clock.runFor(4000);
  assert.equal(await keeps.getAttribute('data-state'), 'uninstalling');
  await page.clock.fastForward(300_000);
  await until(() => keeps.getAttribute('data-state'), (s) => s === 'uninstall', 30000);
  assert.equal(await toast(page, /已卸载/).count(), 0);
  assert.ok(existsSync(join(root, 'Keeps', 'keeps.dat')));
});

test('forgetting a stale entry removes its key', async () => {
  const { page } = session;
  const stale = row(page, STALE);
  await stale.getByText('已失效').waitFor();
  assert.equal(await stale.getAttribute('data-state'), 'forget');
  assert.equal(wine(['reg', 'query', `${UNINSTALL}\\${STALE}`], false).status, 0);
  await stale.locator('.ua-row__action').click();
  const dialog = page.locator('.confirm-dialog');
  await dialog.getByText(`移除 Wexstale${L} Tool 的安装记录？`).waitFor();
  await dialog.locator('.button--danger').click();
  await toast(page, `已移除 Wexstale${L} Tool`).waitFor({ timeout: 30000 });
  await until(() => row(page, STALE).count(), (n) => n === 0, 30000);
  assert.notEqual(wine(['reg', 'query', `${UNINSTALL}\\${STALE}`], false).status, 0);
});

test('the screen in each language shows no raw key', async () => {
  const { page } = session;
  for (const lng of ['zh-TW', 'en', 'ja', 'zh']) {
    await page.evaluate((l) => {
      const s = JSON.parse(localStorage.getItem('varnwick-settings') ?? '{}');
      localStorage.setItem('varnwick-settings', JSON.stringify({ ...s, language: l, activeModuleId: 'unused-apps' }));
    }, lng);
    await reloadPage(page, session.app);
    await screen(page).locator('[data-action="scan"]').click();
    await row(page, KEEPS).waitFor({ timeout: 30000 });
    const text = await screen(page).innerText();
    assert.equal(/unusedApps\.|common:|modules:/.test(text), false, `${lng}: ${text}`);
    await screenshot(page, `unused-apps-${lng}.png`);
  }
});
