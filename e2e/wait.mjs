// Waiting on a condition, never on a clock alone.
import assert from 'node:assert/strict';

/** Reads `read()` until `ok(value)` holds and returns that value; fails after `ms`. */
export async function until(read, ok, ms = 15000, everyMs = 100) {
  const end = Date.now() + ms;
  let value;
  for (;;) {
    value = await read();
    if (ok(value)) return value;
    if (Date.now() >= end) assert.fail(`still ${JSON.stringify(value)} after ${ms} ms`);
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

/** Resolves once no animation or transition of the page is running (fades done). */
export function settled(page, timeout = 5000) {
  return page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'), null, { timeout });
}
