// A stand-in for a Windows tool that Wine lacks altogether (powercfg,
// SystemPropertiesAdvanced): the stand-in program copied under the tool's
// name into the prefix's System32, where the back end's tool lookup finds
// it. No override is needed, since Wine has no built-in of that name. What
// it does comes from "<tool>.stand-in" beside it; `remove()` takes it away.
import { copyFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { buildFolder } from './harness.mjs';

export function installStandInTool(tool) {
  const build = buildFolder();
  const system32 = join(build, 'wine', 'prefix', 'drive_c', 'windows', 'system32');
  copyFileSync(join(build, 'tests', 'stand_in_tool.exe'), join(system32, `${tool}.exe`));
  const written = new Set([`${tool}.stand-in`]);
  return {
    system32,
    script(text, record = []) {
      for (const name of record) written.add(name);
      writeFileSync(join(system32, `${tool}.stand-in`), text);
    },
    remove() {
      for (const name of written) rmSync(join(system32, name), { force: true });
      rmSync(join(system32, `${tool}.exe`), { force: true });
    },
  };
}
