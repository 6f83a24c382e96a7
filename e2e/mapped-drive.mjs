// A host folder mapped as a fixed drive of the build's Wine prefix for the
// page tests, through the mount manager (tests/e2e_drive), so that the
// running wineserver and the app see it at once.
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildFolder, invoke, launchBrowser, startApp } from './harness.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');

function driveTool(...args) {
  const build = buildFolder();
  execFileSync('bash', [join(repo, 'scripts', 'wine-run.sh'), build, join(build, 'tests', 'e2e_drive', 'e2e_drive.exe'), ...args], {
    stdio: 'ignore',
  });
}

/** An empty folder under <build>/e2e/fixtures mapped as `letter`:; unmap() removes both. */
export function mapDrive(letter, name) {
  const folder = join(buildFolder(), 'e2e', 'fixtures', name);
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  driveTool(letter, folder);
  return {
    folder,
    /** Waits until the app lists the drive, mapping it again while it does not. */
    async listedBy(app) {
      let drives = [];
      for (let i = 0; i < 40; i += 1) {
        drives = await invoke(app, 'get_local_drives');
        if (drives.some((d) => d.drive_letter === `${letter}:`)) return;
        if (i % 10 === 9) driveTool(letter, folder);
        await new Promise((done) => setTimeout(done, 250));
      }
      throw new Error(`${letter}: is not among the drives: ${JSON.stringify(drives.map((d) => d.drive_letter))}`);
    },
    unmap() {
      driveTool(letter);
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

/**
 * A page test's drive and app: `letter`: mapped and filled by `fill(folder)`,
 * the app started and listing the drive, a browser launched.
 * -> { drive, app, browser, stop() }; stop() closes all three.
 */
export async function appOnDrive(letter, name, fill) {
  const drive = mapDrive(letter, name);
  let app;
  let browser;
  const stop = async () => {
    await browser?.close().catch(() => {});
    await app?.stop();
    drive.unmap();
  };
  try {
    fill(drive.folder);
    app = await startApp();
    await drive.listedBy(app);
    browser = await launchBrowser();
  } catch (e) {
    await stop();
    throw e;
  }
  return { drive, app, browser, stop };
}
