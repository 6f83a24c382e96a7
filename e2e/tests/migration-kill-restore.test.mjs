// A restore killed at each step of its work, then the program started
// again: its start-up recovery finishes or undoes the work, and the tree is
// whole back home or still behind its link.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { invoke } from '../harness.mjs';
import { killSteps } from '../kill-steps.mjs';

const { fx, fill, dyingAt, nextStart, wholeInOnePlace, move } = killSteps('restore-kill');

test('a restore killed at any step, then a start: the folder is whole back home or still behind its link', async () => {
  for (const step of [1, 2, 5, 8, 9, 10, 12]) {
    const rel = `restore-${step}`;
    fill(rel);
    assert.equal(await dyingAt(0, move(rel)), false, 'the move before the restore');
    const id = (await nextStart()).find((r) => r.source === fx.win(rel)).id;
    const died = await dyingAt(step, (app) => invoke(app, 'restore_migration', { id }));
    assert.ok(died === true || (step >= 12 && died === false), `step ${step}: the restore ended: ${died}`);
    wholeInOnePlace(rel, await nextStart());
  }
});
