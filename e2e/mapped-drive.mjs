// A host folder mapped as a fixed drive of the build's Wine prefix for the
// page tests, through the mount manager (tests/e2e_drive), so that the
// running wineserver and the app see it at once.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readlinkSync, rmSync } from 'node:fs';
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

const letters = join(repo, 'scripts', 'test_drive_letters.py');

/**
 * A free letter from the tests' one allocator (scripts/test_drive_letters.py),
 * shared with the back end's tests and oracles and held for this process; it
 * waits while none is free. -> { letter, release() }
 */
export function claimDriveLetter(build) {
  const folder = buildFolder(build);
  const letter = execFileSync('python3', [letters, 'claim', folder, '--holder', String(process.pid)], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
  }).trim();
  return { letter, release: () => execFileSync('python3', [letters, 'release', folder, letter], { stdio: 'ignore' }) };
}

/** An empty folder under <build>/e2e/fixtures mapped as `letter`:; unmap() removes both. */
export function mapDrive(letter, name) {
  const folder = join(buildFolder(), 'e2e', 'fixtures', name);
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  driveTool(letter, folder);
  return {
    folder,
    /**
     * Waits until the app lists the drive. The mount manager has made the
     * drive known to every process before driveTool returns, so one missing
     * after ten seconds is a fault: it fails with the app's listing and what
     * the prefix holds for the letter, never mapped again.
     */
    async listedBy(app) {
      let drives = [];
      for (let i = 0; i < 40; i += 1) {
        drives = await invoke(app, 'get_local_drives');
        if (drives.some((d) => d.drive_letter === `${letter}:`)) return;
        await new Promise((done) => setTimeout(done, 250));
      }
      let link;
      try {
        link = readlinkSync(join(buildFolder(), 'wine', 'prefix', 'dosdevices', `${letter.toLowerCase()}:`));
      } catch (e) {
        link = `no link (${e.code})`;
      }
      throw new Error(
        `${letter}: mapped to ${folder} is not among the drives after 10 s: ${JSON.stringify(drives.map((d) => d.drive_letter))}; dosdevices ${letter.toLowerCase()}: ${link}`,
      );
    },
    /** Removes the drive, waits until no Wine process can still take the folder for its root, then deletes the folder. */
    unmap() {
      driveTool(letter);
      execFileSync('python3', [letters, 'unmap', buildFolder(), letter, '--unlinked'], { stdio: 'ignore' });
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

/**
 * A page test's drive and app: a free letter (claimDriveLetter) mapped to a
 * folder filled by `fill(folder, letter)`, the app started and listing the
 * drive, a browser launched.
 * -> { letter, drive, app, browser, stop() }; stop() closes all three and frees the letter.
 */
export async function appOnDrive(name, fill) {
  const claim = claimDriveLetter();
  const { letter } = claim;
  let drive;
  let app;
  let browser;
  const stop = async () => {
    await browser?.close().catch(() => {});
    try {
      await app?.stop();
    } finally {
      drive?.unmap();
      claim.release();
    }
  };
  try {
    drive = mapDrive(letter, name);
    fill(drive.folder, letter);
    app = await startApp();
    await drive.listedBy(app);
    browser = await launchBrowser();
  } catch (e) {
    await stop();
    throw e;
  }
  return { letter, drive, app, browser, stop };
}
