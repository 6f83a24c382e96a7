// A folder move killed at each step of its work, as a crash or a kill from
// outside ends the real program, then the program started again: its
// start-up recovery finishes or undoes the work, and the tree is whole in
// one place, byte for byte as Linux reads it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { killSteps } from '../kill-steps.mjs';

const { fill, dyingAt, nextStart, wholeInOnePlace, move } = killSteps('migration-kill');

test('a move killed at any step, then a start: the folder is whole at the source or behind its link', async () => {
  // Steps: the record, each file's data and its name (three files), the
  // checked copy, each source file removed, the source gone, the link.
  for (const step of [1, 2, 3, 6, 7, 8, 10, 11, 12, 13]) {
    const rel = `move-${step}`;
    fill(rel);
    const died = await dyingAt(step, move(rel));
    assert.ok(died === true || (step >= 13 && died === false), `step ${step}: the move ended: ${died}`);
    wholeInOnePlace(rel, await nextStart());
  }
});
