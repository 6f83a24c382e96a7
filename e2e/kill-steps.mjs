// What the two kill tests share (a move's steps and a restore's, one file
// each so each has the file time-out to itself): a copy of the program
// that dies at a given step of a folder move or restore, the next start
// with its recovery, and the check that the tree is whole in one place,
// byte for byte as Linux reads it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, lstatSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before } from 'node:test';

import { invoke } from './harness.mjs';
import { pageFixture } from './page-fixture.mjs';
import { until } from './wait.mjs';

// What Linux sees of a tree: kinds, names, sizes and every file's sha256.
const view = (dir) =>
  execFileSync('/bin/sh', ['-c', 'cd "$1" && find . -printf "%y %p %s\\n" | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort', 'sh', dir], {
    encoding: 'utf8',
  });

const pause = (ms) => new Promise((done) => setTimeout(done, ms));

// Killed mid-way under Wine, a program can be left with one thread waiting
// on a lock that a killed thread held, its signals blocked: its first
// thread is gone (a zombie), but the system still counts the program as
// running, with every lock it held (the volume's folder-move lock too), and
// its launcher waits on it. Its remaining host threads still name it (as
// Wine writes a program's command line: padded with spaces).
const hostProcesses = (exe) =>
  readdirSync('/proc')
    .filter((pid) => /^\d+$/.test(pid))
    .filter((pid) => {
      try {
        return readdirSync(`/proc/${pid}/task`).some((tid) => {
          try {
            return readFileSync(`/proc/${pid}/task/${tid}/cmdline`, 'utf8').split('\0')[0].trim() === exe;
          } catch {
            return false;
          }
        });
      } catch {
        return false;
      }
    });
const halfDead = (exe) =>
  hostProcesses(exe).some((pid) => {
    try {
      return readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').startsWith('Z');
    } catch {
      return false;
    }
  });
// Ends what is left of the program from outside, as a crash would have.
const endLeftovers = (exe) => {
  for (const pid of hostProcesses(exe)) {
    try {
      process.kill(Number(pid), 'SIGKILL');
    } catch {
      // gone meanwhile
    }
  }
};

export function killSteps(name) {
  const fx = pageFixture(name);
  const { root } = fx;

  const fill = (rel) => {
    fx.put(`${rel}/a.txt`, 5);
    fx.put(`${rel}/子目录/big.bin`, 3 * 1024 * 1024);
    fx.put(`${rel}/子目录/深/c.txt`, 7);
  };

  const open = (dieAt) =>
    fx.open({
      exe: 'tests/e2e_support/marsolin_scripted.exe',
      vars: {
        MARSOLIN_SCRIPTED_DIALOGS: fx.win('dialogs.json'),
        ...(dieAt ? { MARSOLIN_SCRIPTED_DIE_AT_STEP: String(dieAt) } : {}),
      },
    });

  // A call that neither ends nor is answered fails by its name, with the
  // end of what the program said, long before the file's own time-out.
  const within = (ms, what, app, work) => {
    let timer;
    const late = new Promise((_, fail) => {
      timer = setTimeout(() => {
        const tail = app.output().stderr.split('\n').slice(-30).join('\n');
        fail(new Error(`${what}: not ended within ${ms / 1000} s; the program last said:\n${tail}`));
      }, ms);
    });
    return Promise.race([work, late]).finally(() => clearTimeout(timer));
  };

  // Runs `work` in a copy of the program that dies at step `dieAt`; true when it died.
  const exe = fx.win('app/marsolin_scripted.exe');
  const dyingAt = async (dieAt, work) => {
    const session = await open(dieAt);
    try {
      let said = '';
      let answered = false;
      const working = within(180000, `the work dying at step ${dieAt}`, session.app, work(session.app))
        .catch((e) => (said = String(e.message ?? e)))
        .finally(() => (answered = true));
      // Until the work is answered or the program ends; one left half-dead
      // is ended from outside, and has died.
      let exited = false;
      session.app.exited.then(() => (exited = true));
      while (!answered && !exited) {
        if (halfDead(exe)) endLeftovers(exe);
        await Promise.race([working, session.app.exited, pause(500)]);
      }
      const ended = await Promise.race([session.app.exited, pause(5000).then(() => null)]);
      if (ended) return true;
      await session.stop();
      return said || false;
    } finally {
      await session.browser.close().catch(() => {});
      endLeftovers(exe);
    }
  };

  // The next start: its recovery runs once the page listens; then nothing is left in a phase.
  const nextStart = async () => {
    const session = await open(0);
    try {
      const list = () => within(60000, 'the list after a start', session.app, invoke(session.app, 'list_migration_records'));
      await until(list, (records) => records.every((r) => r.phase === undefined), 60000);
      return await list();
    } finally {
      await session.stop();
    }
  };

  let model;
  before(() => {
    fx.reset();
    writeFileSync(join(root, 'dialogs.json'), JSON.stringify({ links: 'double' }));
    fill('model');
    model = view(join(root, 'model'));
  });
  after(() => fx.remove());

  const wholeInOnePlace = (rel, records) => {
    const source = join(root, rel);
    const target = join(root, 'moved', rel);
    const record = records.find((r) => r.source === fx.win(rel));
    if (lstatSync(source).isSymbolicLink()) {
      assert.equal(view(target), model);
      assert.ok(record, 'a moved folder keeps its record');
    } else {
      assert.equal(view(source), model);
      assert.equal(existsSync(target), false);
      assert.equal(record, undefined);
    }
  };

  const move = (rel) => async (app) => {
    await invoke(app, 'add_custom_folder', { path: fx.win(rel) });
    await invoke(app, 'migrate_directory', { source: fx.win(rel), target: fx.win(`moved/${rel}`) });
  };

  return { fx, fill, dyingAt, nextStart, wholeInOnePlace, move };
}
