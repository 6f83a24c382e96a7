// A host folder mapped as a fixed drive of the build's Wine prefix for the
// page tests, through the mount manager (tests/e2e_drive), so that the
// running wineserver and the app see it at once.
import { execFileSync } from 'node:child_process';
import { existsSync, lstatSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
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

// Letters the page tests may take; the oracle tests of the back end keep
// B:, E:, H: to M:, Q:, R: and X: for themselves, and count on G:, N: and W:
// never being mapped.
const PAGE_TEST_LETTERS = ['O', 'P', 'S', 'T', 'U', 'V', 'Y'];

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
}

/**
 * One allocator for every page test: the first letter of PAGE_TEST_LETTERS
 * that the prefix does not have and no running test holds. A claim is a file
 * <build>/e2e/letters/<L> with the holder's process id, created exclusively;
 * one whose holder has ended is taken over. -> { letter, release() }
 */
export function claimDriveLetter(build) {
  const folder = buildFolder(build);
  const claims = join(folder, 'e2e', 'letters');
  mkdirSync(claims, { recursive: true });
  for (const letter of PAGE_TEST_LETTERS) {
    const device = join(folder, 'wine', 'prefix', 'dosdevices', `${letter.toLowerCase()}:`);
    const claim = join(claims, letter);
    if (existsSync(claim)) {
      const holder = Number(readFileSync(claim, 'utf8'));
      if (alive(holder)) continue;
      rmSync(claim, { force: true });
    } else if (existsSync(device) || isLink(device)) {
      continue;
    }
    try {
      writeFileSync(claim, String(process.pid), { flag: 'wx' });
    } catch {
      continue; // another test took it just now
    }
    return { letter, release: () => rmSync(claim, { force: true }) };
  }
  throw new Error(`no free drive letter among ${PAGE_TEST_LETTERS.join(', ')}`);
}

function isLink(path) {
  try {
    return lstatSync(path).isSymbolicLink();
  } catch {
    return false;
  }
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
    await app?.stop();
    drive?.unmap();
    claim.release();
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
