// The junk screen's delete progress as the page receives it: 1,200 files
// deleted through enhanced_delete_files by the real exe, every
// junk-clean:delete-progress event read from the bridge's event stream.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';

import { openEventStream } from '../events.mjs';
import { buildFolder, invoke, startApp } from '../harness.mjs';

const COUNT = 1200;
const FILE_BYTES = 100;
const KEYS = [
  'phase',
  'processed_count',
  'total_count',
  'success_count',
  'failed_count',
  'reboot_pending_count',
  'freed_physical_size',
  'elapsed_ms',
];
// Sent whatever the timing: the first path, every 500th after it, the last.
const DUE = [1, 501, 1001, COUNT];
// An event between those points needs 500 ms since the one before; the
// elapsed times are read a moment after the throttle's clock, so a little
// slack keeps a busy machine from failing a correct run.
const MIN_GAP_MS = 450;

// The junk screen deletes only inside its categories' roots: the files lie
// in the prefix's Windows temporary folder, one of them.
const fx = (() => {
  const tag = `e2e-delete-progress-${process.pid}`;
  const root = join(buildFolder(), 'wine', 'prefix', 'drive_c', 'windows', 'temp', tag);
  return {
    root,
    win: (rel) => `C:\\windows\\temp\\${tag}\\${rel.replaceAll('/', '\\')}`,
    put(rel, bytes) {
      const file = join(root, rel);
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, Buffer.alloc(bytes, 0x61));
    },
    reset() {
      rmSync(root, { recursive: true, force: true });
      mkdirSync(root, { recursive: true });
    },
    remove: () => rmSync(root, { recursive: true, force: true }),
  };
})();
const rel = (i) => `batch/f${String(i).padStart(4, '0')}.dat`;
let app;

before(async () => {
  fx.reset();
  for (let i = 0; i < COUNT; i += 1) fx.put(rel(i), FILE_BYTES);
  app = await startApp();
});

after(async () => {
  await app?.stop();
  fx.remove();
});

test('1,200 paths: the progress events in order, throttled, with running totals; the files are gone', async () => {
  const stream = await openEventStream(app, 'junk-clean:delete-progress');
  const paths = Array.from({ length: COUNT }, (_, i) => fx.win(rel(i)));

  const summary = await invoke(app, 'enhanced_delete_files', { paths });
  const events = await stream.until((list) => list.some((p) => p.processed_count === COUNT));

  assert.deepEqual(
    [summary.success_count, summary.failed_count, summary.reboot_pending_count, summary.needs_reboot],
    [COUNT, 0, 0, false],
  );
  assert.deepEqual(
    summary.file_results.map((r) => r.path),
    paths,
  );
  const cluster = summary.file_results[0].physical_size;
  assert.ok(cluster >= FILE_BYTES, `physical size ${cluster}`);
  for (const r of summary.file_results) {
    assert.deepEqual([r.success, r.logical_size, r.physical_size, r.failure_reason], [true, FILE_BYTES, cluster, null], r.path);
  }
  assert.equal(summary.freed_physical_size, COUNT * cluster);

  for (const p of events) assert.deepEqual(Object.keys(p), KEYS);
  const zeros = { success_count: 0, failed_count: 0, reboot_pending_count: 0, freed_physical_size: 0, elapsed_ms: 0 };
  assert.deepEqual(events[0], { phase: 'preparing', processed_count: 0, total_count: COUNT, ...zeros });
  assert.deepEqual(events[1], { phase: 'cleaning', processed_count: 0, total_count: COUNT, ...zeros });

  const steps = events.slice(2);
  assert.equal(steps.at(-1).processed_count, COUNT, 'the last event shows every path handled');
  for (const due of DUE) {
    assert.ok(
      steps.some((p) => p.processed_count === due),
      `no event at ${due}: ${steps.map((p) => p.processed_count)}`,
    );
  }
  let previous = events[1];
  for (const p of steps) {
    const where = `event at ${p.processed_count} after ${previous.processed_count}`;
    assert.equal(p.phase, 'cleaning', where);
    assert.equal(p.total_count, COUNT, where);
    assert.ok(p.processed_count > previous.processed_count, where);
    assert.ok(p.elapsed_ms >= previous.elapsed_ms, where);
    // Every path so far was deleted: the running totals follow the count.
    assert.deepEqual(
      [p.success_count, p.failed_count, p.reboot_pending_count, p.freed_physical_size],
      [p.processed_count, 0, 0, p.processed_count * cluster],
      where,
    );
    if (!DUE.includes(p.processed_count)) {
      assert.ok(p.elapsed_ms - previous.elapsed_ms >= MIN_GAP_MS, `${where}: only ${p.elapsed_ms - previous.elapsed_ms} ms later`);
    }
    previous = p;
  }

  assert.deepEqual(readdirSync(join(fx.root, 'batch')), []);
  assert.ok(existsSync(fx.root));
});
