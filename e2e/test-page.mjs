// The page built for the tests (vite build --mode e2e): the shipped page with
// the tests' handle on the page services (window.__marsolinPage). The real
// exe serves everything else; only the page's own files are swapped in the
// browser, so the shipped page never carries the handle.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { extname, join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildFolder } from './harness.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const frontend = join(repo, 'frontend');
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };

function newest(dir) {
  let t = 0;
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const p = join(dir, e.name);
    t = Math.max(t, e.isDirectory() ? newest(p) : statSync(p).mtimeMs);
  }
  return t;
}

/** Builds the test page into <build>/e2e/page unless it is newer than the page's sources. */
export function testPage(build) {
  const out = join(buildFolder(build), 'e2e', 'page');
  const index = join(out, 'index.html');
  const sources = Math.max(newest(join(frontend, 'src')), newest(join(frontend, 'public')), statSync(join(frontend, 'index.html')).mtimeMs);
  if (!existsSync(index) || statSync(index).mtimeMs < sources) {
    execFileSync('npx', ['vite', 'build', '--mode', 'e2e', '--logLevel', 'warn', '--outDir', out, '--emptyOutDir'], {
      cwd: frontend,
      stdio: ['ignore', 'ignore', 'inherit'],
    });
  }
  return out;
}

/** Makes `context` load the test page from `app`'s address; commands and events still go to the exe. */
export async function useTestPage(context, app, build) {
  const out = testPage(build);
  await context.route(
    (url) => url.origin === app.origin && !/^\/(events$|(ipc|window|app)\/)/.test(url.pathname),
    async (route) => {
      const { pathname } = new URL(route.request().url());
      const rel = pathname === '/' ? 'index.html' : pathname.slice(1);
      const file = resolve(out, rel);
      if (!file.startsWith(out) || !existsSync(file) || !statSync(file).isFile()) return route.continue();
      // The exe's own headers (its content policy among them), less those of its compressed body.
      // The exe closes a connection idle for 2 s; on a loaded machine this
      // client can send on one just as it closes (ECONNRESET), and then asks
      // once more on a new one, as Chromium does with its own requests.
      const original = await route.fetch({ maxRetries: 1 });
      const headers = Object.fromEntries(
        Object.entries(original.headers()).filter(([k]) => !['content-encoding', 'content-length', 'etag'].includes(k.toLowerCase())),
      );
      await route.fulfill({
        status: 200,
        headers: { ...headers, 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' },
        body: readFileSync(file),
      });
    },
  );
}
