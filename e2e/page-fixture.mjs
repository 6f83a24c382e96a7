// A page test's own world: a folder on the prefix's drive C: holding the
// test's files and a portable copy of marsolin.exe (so its data folder lies
// inside too), started through tests/e2e_support/e2e_launch.exe with
// variables Wine would overwrite and files held open.
import { copyFileSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';

import { buildFolder, openApp, startApp } from './harness.mjs';

export function pageFixture(name) {
  const build = buildFolder();
  const tag = `e2e-${name}-${process.pid}`;
  const root = join(build, 'wine', 'prefix', 'drive_c', tag);
  const win = (rel) => `C:\\${tag}${rel ? `\\${rel.replaceAll('/', '\\')}` : ''}`;
  const put = (rel, bytes) => {
    const file = join(root, rel);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, Buffer.alloc(bytes, 0x61));
  };
  const portableCopy = (exe) => {
    const name = basename(exe);
    mkdirSync(join(root, 'app', 'data'), { recursive: true });
    copyFileSync(join(build, exe), join(root, 'app', name));
    writeFileSync(join(root, 'app', 'Corvalde.portable'), 'portable');
    return name;
  };
  return {
    root,
    win,
    put,
    // The Linux path of a Windows path inside the fixture.
    hostPath(windowsPath) {
      const prefix = `${win('')}\\`;
      if (!windowsPath.toLowerCase().startsWith(prefix.toLowerCase())) throw new Error(`outside the fixture: ${windowsPath}`);
      return join(root, ...windowsPath.slice(prefix.length).split('\\').filter(Boolean));
    },
    reset() {
      rmSync(root, { recursive: true, force: true });
      mkdirSync(root, { recursive: true });
    },
    // `exe`: the program to copy and start (a build-relative path; default
    // the app itself, src/marsolin.exe).
    async open({ vars = {}, hold = [], exe = 'src/marsolin.exe' } = {}) {
      const name = portableCopy(exe);
      const launch = [
        join(build, 'tests', 'e2e_support', 'e2e_launch.exe'),
        ...Object.entries(vars).map(([k, v]) => `${k}=${v}`),
        ...hold.flatMap((rel) => ['--hold', win(rel)]),
        '--',
      ];
      return openApp({ exe: win(`app/${name}`), launch });
    },
    // The portable copy of the app alone, no browser: for tests of the bridge.
    start() {
      return startApp({ exe: win(`app/${portableCopy('src/marsolin.exe')}`) });
    },
    remove() {
      rmSync(root, { recursive: true, force: true });
    },
  };
}
