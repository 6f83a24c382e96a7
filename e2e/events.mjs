// The bridge's event stream as a test reads it: every payload of one event
// name, in the order the back end sent them.
import assert from 'node:assert/strict';

import { invoke } from './harness.mjs';

// Reads the event stream until `done(events)` holds; resolves once the
// stream's greeting arrived, so nothing sent after that can be missed.
export async function openEventStream(app, name) {
  const abort = new AbortController();
  const res = await fetch(`${app.origin}/events`, {
    headers: { 'X-Marsolin-Token': app.token },
    signal: abort.signal,
  });
  assert.equal(res.status, 200);
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let text = '';
  while (!text.includes(': connected')) text += decoder.decode((await reader.read()).value, { stream: true });
  const events = [];
  return {
    async until(done, timeoutMs = 120000) {
      const timer = setTimeout(() => abort.abort(), timeoutMs);
      try {
        for (;;) {
          let end;
          while ((end = text.indexOf('\n\n')) >= 0) {
            const frame = text.slice(0, end);
            text = text.slice(end + 2);
            const data = /^data: (.*)$/m.exec(frame);
            if (!data) continue;
            const event = JSON.parse(data[1]);
            if (event.event === name) events.push(event.payload);
          }
          if (done(events)) return events;
          const { value, done: ended } = await reader.read();
          if (ended) throw new Error(`the event stream ended after ${events.length} events`);
          text += decoder.decode(value, { stream: true });
        }
      } catch (e) {
        throw new Error(`${e.message}; events so far: ${JSON.stringify(events)}`);
      } finally {
        clearTimeout(timer);
        abort.abort();
      }
    },
  };
}

// Sends one command while reading `name` until `last(events)` holds; the
// answer or the failure text, and every payload, each with exactly `keys`.
export async function invokeWithEvents(app, name, command, args, last, keys) {
  const stream = await openEventStream(app, name);
  let answer;
  let failure;
  try {
    answer = await invoke(app, command, args);
  } catch (e) {
    failure = e.message;
  }
  const events = await stream.until(last);
  for (const p of events) assert.deepEqual(Object.keys(p), keys);
  return { answer, failure, events };
}
