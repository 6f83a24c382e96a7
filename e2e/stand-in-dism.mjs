// The stand-in DISM in the build folder's Wine prefix: Wine has only a stub
// dism.exe, which exits 0 and prints nothing. The stand-in program
// (tests/support/stand_in_tool.cpp) replaces it in the prefix's System32 —
// where the back end's tool lookup finds DISM — and runs as native code
// through `dism.exe = native` under HKCU\Software\Wine\DllOverrides (else
// Wine would still run its built-in stub). What it does comes from
// "dism.stand-in" beside it (`script(text)`); `remove()` puts Wine's stub back.
import { copyFileSync, existsSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { buildFolder } from './harness.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const OVERRIDES = 'HKCU\\Software\\Wine\\DllOverrides';

function wineReg(build, args) {
  const done = spawnSync('bash', [join(repo, 'scripts', 'wine-run.sh'), build, 'reg', ...args], { encoding: 'utf8' });
  if (done.status !== 0 && args[0] === 'add') throw new Error(`reg ${args.join(' ')}: ${done.stderr}`);
}

export function installStandInDism() {
  const build = buildFolder();
  const system32 = join(build, 'wine', 'prefix', 'drive_c', 'windows', 'system32');
  const tool = join(system32, 'dism.exe');
  const wineStub = join(system32, 'dism.exe.wine-stub');
  if (existsSync(tool) && !existsSync(wineStub)) renameSync(tool, wineStub);
  copyFileSync(join(build, 'tests', 'stand_in_tool.exe'), tool);
  wineReg(build, ['add', OVERRIDES, '/v', 'dism.exe', '/d', 'native', '/f']);
  const written = new Set(['dism.stand-in']);
  return {
    system32,
    // The stand-in's statements, and files it replays by name; files the
    // script writes itself are named in `record`.
    script(text, files = {}, record = ['dism.jsonl']) {
      for (const name of record) written.add(name);
      for (const [name, bytes] of Object.entries(files)) {
        writeFileSync(join(system32, name), bytes);
        written.add(name);
      }
      writeFileSync(join(system32, 'dism.stand-in'), text);
    },
    remove() {
      wineReg(build, ['delete', OVERRIDES, '/v', 'dism.exe', '/f']);
      for (const name of written) rmSync(join(system32, name), { force: true });
      rmSync(tool, { force: true });
      if (existsSync(wineStub)) renameSync(wineStub, tool);
    },
  };
}
