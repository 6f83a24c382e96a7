// The app-and-data migration screen end to end: the real exe (the test build
// whose pickers and, when asked, whose junctions are doubles) over a fixture
// profile, a second drive mapped from the allocator, Wine's real link
// failure, a move and its way back, broken records, custom folders, a
// running WeChat.exe and the installed-program list over uninstall keys of
// the test's own.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, lstatSync, mkdirSync, readFileSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { assertAccessible } from '../axe.mjs';
import { buildFolder, invoke, screenshot } from '../harness.mjs';
import { claimDriveLetter, mapDrive } from '../mapped-drive.mjs';
import { pageFixture } from '../page-fixture.mjs';
import { until } from '../wait.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const fx = pageFixture('migration');
const { root } = fx;
const script = join(root, 'dialogs.json');
const answer = (picks) => writeFileSync(script, JSON.stringify(picks));
const pickerCalls = () =>
  existsSync(`${script}.calls`) ? readFileSync(`${script}.calls`, 'utf8').split('\n').filter(Boolean).length : 0;
const KEY = `HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\MarsolinE2E-${process.pid}`;

const wine = (...args) => execFileSync('bash', [join(repo, 'scripts', 'wine-run.sh'), buildFolder(), ...args], { stdio: 'ignore' });
const sparse = (rel, bytes) => {
  const file = join(root, rel);
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, '');
  truncateSync(file, bytes);
};

let session;
let claim;
let drive;
let wechat;
const ipcCalls = [];

before(async () => {
  fx.reset();
  fx.put('profile/Downloads/big.bin', 300 * 1024);
  fx.put('profile/Downloads/sub/s.txt', 50);
  fx.put('profile/Documents/WeChat Files/wxid_1/m.db', 2000);
  fx.put('mine/m.bin', 100);
  mkdirSync(join(root, 'profile', 'AppData', 'Roaming'), { recursive: true });
  mkdirSync(join(root, 'profile', 'AppData', 'Local'), { recursive: true });
  sparse('apps/Tool/tool.bin', 60 * 1024 * 1024);
  sparse('apps/Driver/driver.bin', 70 * 1024 * 1024);
  // A record whose target drive (N:, never mapped) is gone.
  mkdirSync(join(root, 'app', 'data'), { recursive: true });
  const record = { id: 'gone-1', kind: 'data', name: '旧数据', source: fx.win('old'), target: 'N:\\gone\\old', size: 1234, migrated_at: 1, status: 'ok' };
  // A record left half-way that this program never journaled (written by
  // someone else): the start-up recovery must leave its folders alone.
  fx.put('planted/source/a.txt', 10);
  fx.put('planted/vault/a.txt', 10);
  const planted = { ...record, id: '1700000000000-77', name: 'planted', source: fx.win('planted/source'), target: fx.win('planted/vault'), phase: 'removing source' };
  writeFileSync(join(root, 'app', 'data', 'migration_records.json'), JSON.stringify({ schema_version: 1, records: [record, planted] }));
  for (const [sub, name, publisher] of [['Tool', 'E2E Tool', 'Tool Maker'], ['Driver', 'E2E Driver', 'Microsoft Corporation']]) {
    const key = `${KEY}-${sub}`;
    wine('reg', 'add', key, '/v', 'DisplayName', '/d', name, '/f');
    wine('reg', 'add', key, '/v', 'Publisher', '/d', publisher, '/f');
    wine('reg', 'add', key, '/v', 'InstallLocation', '/d', fx.win(`apps/${sub}`), '/f');
  }
  claim = claimDriveLetter();
  drive = mapDrive(claim.letter, `migration-${process.pid}`);
  answer({});
  session = await fx.open({
    exe: 'tests/e2e_support/marsolin_scripted.exe',
    vars: {
      MARSOLIN_SCRIPTED_DIALOGS: fx.win('dialogs.json'),
      USERPROFILE: fx.win('profile'),
      APPDATA: fx.win('profile/AppData/Roaming'),
      LOCALAPPDATA: fx.win('profile/AppData/Local'),
    },
  });
  await drive.listedBy(session.app);
  session.page.on('request', (r) => {
    const m = r.url().match(/\/ipc\/([a-z_]+)$/);
    if (m) ipcCalls.push(m[1]);
  });
});

after(async () => {
  wechat?.kill();
  await session?.stop();
  drive?.unmap();
  claim?.release();
  for (const sub of ['Tool', 'Driver']) {
    try {
      wine('reg', 'delete', `${KEY}-${sub}`, '/f');
    } catch {
      // already gone
    }
  }
  fx.remove();
});

const openScreen = async (page) => {
  await page.locator('nav, .nav-bar').getByText('应用和数据迁移', { exact: true }).first().click();
  await page.getByTestId('migration-history').waitFor();
};
const dataPanel = (page) => page.locator('[data-panel="data"]');
const openData = async (page) => {
  const head = page.locator('[data-section="data"] .mig-section__head');
  if ((await head.getAttribute('aria-expanded')) !== 'true') await head.click();
};
const toastOf = async (page, type) => {
  const toast = page.locator(`.toast--${type}`).last();
  await toast.waitFor({ timeout: 120000 });
  const title = await toast.locator('.toast__title').textContent();
  const desc = (await toast.locator('.toast__desc').count()) ? await toast.locator('.toast__desc').textContent() : null;
  await toast.locator('.toast__close').click();
  return { title, desc };
};
const scanData = async (page) => {
  const before = await dataPanel(page).getByTestId('data-status').textContent();
  await dataPanel(page).locator('[data-action="scan-data"]').click();
  await until(async () => dataPanel(page).getByTestId('data-status').textContent(), (t) => t !== before && t !== '正在扫描…', 60000);
};
const moveRow = (page, source) => dataPanel(page).locator(`.mig-row[data-source="${source.replaceAll('\\', '\\\\')}"]`);

test('a half-way record the program did not journal: the recovery leaves it alone, the card says why, and dismissing it takes the record only', async () => {
  const { page } = session;
  await openScreen(page);
  const line = page.locator('[data-testid="migration-recovery"] [data-record-id="1700000000000-77"]');
  await until(async () => ((await line.count()) ? line.getAttribute('data-state') : null), (v) => v === 'ended', 60000);
  assert.match(await line.textContent(), /找不到本程序写下的迁移日志，没有处理/);
  const card = page.locator('.mig-card[data-record-id="1700000000000-77"]');
  await card.waitFor();
  assert.equal(await card.getAttribute('data-phase'), 'removing source');
  assert.equal(await card.getAttribute('data-trusted'), 'false');
  await card.getByText('没有做完').waitFor();
  assert.match(await card.locator('.mig-card__broken').textContent(), /找不到本程序写下的迁移日志/);
  await assertAccessible(page, 'the history with an untrusted half-way record', { within: '[data-testid="migration-history"]' });
  const forget = card.locator('[data-action="forget"]');
  assert.equal(await forget.isDisabled(), false);
  await forget.click();
  await card.waitFor({ state: 'detached' });
  // The list entry alone went: both folders are as they were.
  assert.equal(readFileSync(join(root, 'planted', 'source', 'a.txt')).length, 10);
  assert.equal(readFileSync(join(root, 'planted', 'vault', 'a.txt')).length, 10);
  const records = JSON.parse(readFileSync(join(root, 'app', 'data', 'migration_records.json'), 'utf8'));
  assert.equal(records.records.some((r) => r.id === '1700000000000-77'), false);
  await page.locator('[data-testid="migration-recovery"] button').click();
  await page.getByTestId('migration-recovery').waitFor({ state: 'detached' });
});

test('a record whose target is gone shows as broken; its way back is disabled and dismissing removes it', async () => {
  const { page } = session;
  await openScreen(page);
  const card = page.locator('.mig-card[data-record-id="gone-1"]');
  await card.waitFor();
  assert.equal(await card.getAttribute('data-status'), 'broken');
  await card.getByText('目标位置已失效').waitFor();
  assert.equal(await card.locator('[data-action="restore"]').isDisabled(), true);
  await card.locator('[data-action="forget"]').click();
  await card.waitFor({ state: 'detached' });
  await page.getByText('暂无迁移记录。', { exact: false }).waitFor();
  assert.deepEqual(await invoke(session.app, 'list_migration_records'), []);
});

test('the data panel: a first custom folder, a system folder refused, and the hint about a running WeChat.exe', async () => {
  const { page } = session;
  await openData(page);
  const custom = dataPanel(page).locator('[data-block="custom"]');
  await custom.getByText('自定义目录 0').waitFor();

  answer({ folder: fx.win('mine') });
  await custom.locator('[data-action="add-folder"]').click();
  await custom.getByText('自定义目录 1').waitFor();
  await custom.getByText(fx.win('mine'), { exact: true }).waitFor();

  answer({ folder: 'C:\\Windows\\Temp' });
  await custom.locator('[data-action="add-folder"]').click();
  assert.deepEqual(await toastOf(page, 'error'), { title: '添加失败', desc: '这是 Windows 系统目录，搬走会导致系统无法正常运行' });
  assert.equal(await custom.locator('[data-custom-id]').count(), 1);

  // A program named WeChat.exe: the stand-in, sleeping.
  const bin = join(root, 'bin');
  mkdirSync(bin, { recursive: true });
  copyFileSync(join(buildFolder(), 'tests', 'stand_in_tool.exe'), join(bin, 'WeChat.exe'));
  writeFileSync(join(bin, 'WeChat.stand-in'), 'sleep 600000\n');
  wechat = spawn('bash', [join(repo, 'scripts', 'wine-run.sh'), buildFolder(), fx.win('bin/WeChat.exe')], { stdio: 'ignore' });
  await until(() => invoke(session.app, 'check_migration_source', { source: fx.win('mine') }), (p) => !p.ready, 30000);

  await scanData(page);
  const wechatRow = dataPanel(page).locator(`.mig-row-wrap[data-source="${fx.win('profile/Documents/WeChat Files').replaceAll('\\', '\\\\')}"]`);
  await wechatRow.getByText('微信 正在运行，无法迁移').waitFor();
  await wechatRow.getByText('关掉 WeChat.exe 之后重新扫描就能搬').waitFor();
  await screenshot(page, 'migration-data.png', { fullPage: true });

  assert.equal(await invoke(session.app, 'end_blocking_processes', { names: ['WeChat.exe'] }), 1);
  await until(() => invoke(session.app, 'check_migration_source', { source: fx.win('mine') }), (p) => p.ready, 30000);
  await scanData(page);
  await moveRow(page, fx.win('profile/Documents/WeChat Files')).waitFor();
});

test('the first move with an empty target setting opens the picker, and a cancel sends nothing', async () => {
  const { page } = session;
  answer({});
  const calls = pickerCalls();
  const sent = ipcCalls.length;
  await moveRow(page, fx.win('profile/Downloads')).locator('[data-action="move"]').click();
  const dialog = page.locator('.confirm-dialog');
  await dialog.getByText('把「下载」搬到别的盘？').waitFor();
  await dialog.getByRole('button', { name: '迁移' }).click();
  await until(async () => pickerCalls(), (n) => n === calls + 1);
  await until(async () => moveRow(page, fx.win('profile/Downloads')).locator('[data-action="move"]').isEnabled(), (ok) => ok);
  assert.deepEqual(ipcCalls.slice(sent), ['pick_folder_dialog']);
  assert.equal(await dataPanel(page).getByTestId('target-dir').textContent(), '未选择（点此设置）');
  assert.equal(await page.locator('.toast').count(), 0);
});

test('a data move meets Wine’s real link failure: the failure notice with the rollback text, the folder intact', async () => {
  const { page } = session;
  answer({ folder: `${claim.letter}:\\moves` });
  await moveRow(page, fx.win('profile/Downloads')).locator('[data-action="move"]').click();
  await page.locator('.confirm-dialog').getByRole('button', { name: '迁移' }).click();
  const { title, desc } = await toastOf(page, 'error');
  assert.equal(title, '迁移失败');
  assert.match(desc, /^创建目录联接失败，数据已搬回原位：/);
  const downloads = join(root, 'profile', 'Downloads');
  assert.equal(lstatSync(downloads).isSymbolicLink(), false);
  assert.equal(statSync(join(downloads, 'big.bin')).size, 300 * 1024);
  assert.equal(statSync(join(downloads, 'sub', 's.txt')).size, 50);
  assert.equal(await dataPanel(page).getByTestId('target-dir').textContent(), `${claim.letter}:\\moves`);
});

test('with the link double: the success notice, the history card, and the way back resets both panels', async () => {
  const { page } = session;
  answer({ links: 'double' });
  await moveRow(page, fx.win('profile/Downloads')).locator('[data-action="move"]').click();
  await page.locator('.confirm-dialog').getByRole('button', { name: '迁移' }).click();
  const target = `${claim.letter}:\\moves\\Downloads`;
  assert.deepEqual(await toastOf(page, 'success'), { title: '下载 已搬走，腾出 300.05 KB', desc: target });
  const downloads = join(root, 'profile', 'Downloads');
  assert.equal(lstatSync(downloads).isSymbolicLink(), true);
  assert.equal(statSync(join(drive.folder, 'moves', 'Downloads', 'big.bin')).size, 300 * 1024);

  const card = page.locator('.mig-card[data-status="ok"]');
  await card.waitFor();
  // The record is named after the folder it moved.
  await card.getByText('Downloads', { exact: true }).waitFor();
  await card.getByText('数据', { exact: true }).waitFor();
  await card.getByText(`${fx.win('profile/Downloads')} → ${target}`).waitFor();
  // The panel reloaded after the move: Downloads is now a link, already moved.
  await dataPanel(page).locator(`.mig-row-wrap[data-source="${fx.win('profile/Downloads').replaceAll('\\', '\\\\')}"]`).getByText('这个目录已经迁移过了').waitFor();

  await card.locator('[data-action="restore"]').click();
  assert.deepEqual(await toastOf(page, 'success'), { title: 'Downloads 已搬回原位（300.05 KB）', desc: null });
  await card.waitFor({ state: 'detached' });
  assert.equal(lstatSync(downloads).isSymbolicLink(), false);
  assert.equal(statSync(join(downloads, 'big.bin')).size, 300 * 1024);
  // Both panels start afresh: no plan, the custom list loaded again.
  await dataPanel(page).getByText('点「重新扫描」看看哪些数据可以搬').first().waitFor();
  await dataPanel(page).locator('[data-block="custom"]').getByText('自定义目录 1').waitFor();
  assert.equal(await dataPanel(page).locator('[data-block="movable"]').count(), 0);
});

test('the app panel lists the programs of the uninstall keys, movable and not', async () => {
  const { page } = session;
  await page.locator('[data-section="app"] .mig-section__head').click();
  const panel = page.locator('[data-panel="app"]');
  await panel.getByText('还没扫描').first().waitFor();
  await panel.locator('[data-action="scan-apps"]').click();
  const tool = panel.locator(`[data-block="movable"] .mig-row-wrap[data-location="${fx.win('apps/Tool').replaceAll('\\', '\\\\')}"]`);
  await tool.waitFor({ timeout: 60000 });
  await tool.getByText('E2E Tool', { exact: true }).waitFor();
  await tool.getByText('Tool Maker', { exact: true }).waitFor();
  await tool.getByText('60.00 MB', { exact: true }).waitFor();
  await tool.getByRole('button', { name: '详情' }).click();
  await tool.getByText('迁移后程序按原路径访问，文件系统会自动转到新位置。').waitFor();

  const blocked = panel.locator('[data-block="blocked"]');
  await blocked.getByRole('button', { name: /不建议搬/ }).click();
  const driverRow = blocked.locator(`.mig-row-wrap[data-location="${fx.win('apps/Driver').replaceAll('\\', '\\\\')}"]`);
  await driverRow.getByText('这是系统组件或硬件驱动，搬走会导致对应功能失效').waitFor();
  assert.match(await panel.getByTestId('app-status').textContent(), /个可以搬，共 .+；另有 \d+ 个不建议搬/);
  await screenshot(page, 'migration-apps.png', { fullPage: true });
});
