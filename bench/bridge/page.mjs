// The page's side of the bridge benchmark (bench/bridge/run.py runs it):
// the real page in Chromium, started through the end-to-end harness, calls
// `format_size` with its own fetch, one call after another, over the
// connections its browser keeps alive to the program.
//
//   node bench/bridge/page.mjs <calls>   (MARSOLIN_BUILD names the build folder)
//
// Prints one JSON line: {"times": [milliseconds of each answered call], "unanswered": n}.
import { openApp } from '../../e2e/harness.mjs';

const calls = Number(process.argv[2] ?? 200);
const session = await openApp();
let result;
try {
  // The page's own start-up calls go first, so they are not timed with ours.
  await session.page.waitForLoadState('load');
  await session.page.waitForTimeout(3000);
  result = await session.page.evaluate(
    async ({ token, calls }) => {
      const times = [];
      let unanswered = 0;
      for (let i = 0; i < calls; i++) {
        const start = performance.now();
        try {
          const res = await fetch('/ipc/format_size', {
            method: 'POST',
            headers: { 'X-Marsolin-Token': token, 'Content-Type': 'application/json' },
            body: JSON.stringify({ bytes: 1024 * (i + 1) }),
          });
          const answer = await res.json();
          if (res.status === 200 && 'ok' in answer) times.push(performance.now() - start);
          else unanswered++;
        } catch {
          unanswered++;
        }
      }
      return { times, unanswered };
    },
    { token: session.app.token, calls },
  );
} finally {
  await session.stop();
}
process.stdout.write(`${JSON.stringify(result)}\n`);
