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

// Frames in a row the page must keep still. A dialog's fade starts two
// frames after it is put in (see below); the rest start with their change.
const STILL_FRAMES = 3;

// Runs in the page, once a frame: what moves now, or (`describe` unset)
// whether nothing has moved for `frames` frames in a row. The count lives
// on the function itself, which each wait evaluates anew.
function still({ frames, describe }) {
  const name = (el) => (el ? `${el.tagName.toLowerCase()}${[...el.classList].map((c) => `.${c}`).join('')}` : '?');
  const moving = document
    .getAnimations()
    // An endless one (a spinner) never ends, and changes no colour or place that is checked.
    .filter((a) => (a.playState === 'running' || a.pending) && a.effect?.getComputedTiming().endTime !== Infinity)
    .map((a) => `${a.transitionProperty ?? a.animationName ?? 'animation'} of ${name(a.effect?.target)}`);
  // A dialog is put in transparent and made visible two frames later, and
  // only then starts its fade; one fading out is moving too.
  for (const el of document.querySelectorAll('.modal-backdrop:not([hidden]):not(.is-visible)')) {
    moving.push(`the fade of ${name(el.firstElementChild)}`);
  }
  if (describe) return moving;
  still.count = moving.length ? 0 : (still.count ?? 0) + 1;
  return still.count > frames;
}

/**
 * Resolves once the page has kept still for a few frames in a row: no
 * animation or transition with an end running and no dialog between shown
 * and hidden. Every check of colours, places or pixels waits for it first.
 */
export async function settled(page, timeout = 15000) {
  try {
    await page.waitForFunction(still, { frames: STILL_FRAMES }, { polling: 'raf', timeout });
  } catch (e) {
    if (e.name !== 'TimeoutError') throw e;
    const moving = await page.evaluate(still, { describe: true }).catch((why) => [`(not read: ${why.message})`]);
    throw new Error(`the page still moved after ${timeout} ms: ${moving.join('; ') || 'nothing by now'}`);
  }
}
