// The end-to-end harness: the real marsolin.exe (built beforehand; this
// module builds nothing) under the build folder's Wine prefix with the
// headless shell, and Debian's Chromium driven by playwright-core.
//
// API (kept stable; page tests in tests/page-*.test.mjs use it):
//   spawnExe({ build?, env?, exe?, launch? }) -> ChildProcess of the exe under Wine (env as given; nothing awaited)
//       `exe`: the program to start (default <build>/src/marsolin.exe);
//       `launch`: a Windows program and its arguments that start it, its
//       path following them (tests/e2e_support/e2e_launch.exe sets variables
//       Wine would overwrite and holds files open; it wants a Windows path).
//   startApp({ build?, env?, exe?, launch?, exchange? }) -> app: { launchUrl, origin, port, token, pageUrl(), output(), stop() }
//       Starts the exe with MARSOLIN_SHELL=headless and resolves once it
//       printed "MARSOLIN_URL <url>" (app.launchUrl, carrying a one-time
//       code) and, unless `exchange` is false, traded that code for the
//       session token (app.token) as the page does. `build` defaults to
//       $MARSOLIN_BUILD or <repo>/build; `env` adds variables for the Windows process.
//       app.pageUrl() -> a fresh launch address (a new code) for one page load.
//       app.stop() asks the app to close (POST /window/close) and kills it
//       when it does not end within 10 s; it throws when the app had to be
//       killed or ended with a status other than 0 (at close or before).
//   launchBrowser()              -> Browser (headless /usr/bin/chromium, never a downloaded one)
//   openApp({ build?, env?, exe?, launch? }) -> { app, browser, context, page, stop() }
//       Both of the above, the page loaded from app.pageUrl(); stop() closes
//       the browser, then the app.
//   appAndBrowserForFile()       -> { app, browser }, filled by a before() hook for the file's tests
//       and ended by an after() hook (the browser, then the app)
//   reloadPage(page, app)        -> loads the page again as the shell would: a new document on app.pageUrl()
//       (a plain page.reload() finds no live code and shows the new-launch message)
//   invoke(app, command, args?)  -> the command's value; throws Error(err text)
//   bridgeFetch(app, path, { method?, body?, headers?, token? }) -> fetch Response
//       A raw request from Node with the token (token: null sends none).
//   artifactPath(name)           -> <build>/e2e/<name>, its folder created
//   screenshot(target, name, options?) -> a picture of a page or a locator saved as artifactPath(name),
//       taken once the page keeps still (settled in wait.mjs), so no fade is caught half-way
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import os from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { settled } from './wait.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const chromiumPath = '/usr/bin/chromium';
const chromiumArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
];

export function buildFolder(build) {
  return resolve(build ?? process.env.MARSOLIN_BUILD ?? join(repo, 'build'));
}

export function artifactPath(name, build) {
  const file = join(buildFolder(build), 'e2e', name);
  mkdirSync(dirname(file), { recursive: true });
  return file;
}

export async function screenshot(target, name, options = {}) {
  await settled(typeof target.page === 'function' ? target.page() : target);
  await target.screenshot({ ...options, path: artifactPath(name) });
}

// Every program a test file started and that still runs. A file ended from
// outside (its time-out, a kill of the run) takes them with it: one left
// running keeps its port and its locks, and the tests after it hang on them.
const running = new Set();
const endRunning = () => {
  for (const child of running) child.kill('SIGKILL');
};
process.on('exit', endRunning);
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.on(signal, () => {
    endRunning();
    process.exit(128 + os.constants.signals[signal]);
  });
}

export function spawnExe({ build, env = {}, exe, launch = [] } = {}) {
  const folder = buildFolder(build);
  exe ??= join(folder, 'src', 'marsolin.exe');
  const child = spawn('bash', [join(repo, 'scripts', 'wine-run.sh'), folder, ...launch, exe], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  running.add(child);
  child.on('exit', () => running.delete(child));
  return child;
}

export async function startApp({ build, env = {}, exe, launch, exchange = true, timeoutMs = 60000 } = {}) {
  const child = spawnExe({ build, env: { ...env, MARSOLIN_SHELL: 'headless' }, exe, launch });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  // A program the app started (Explorer on a folder, which never ends under
  // Wine without a display) can hold the app's inherited output pipes open;
  // once the app itself has ended they are let go, so the test file can end.
  const exited = new Promise((done) =>
    child.on('exit', (code, signal) => {
      setTimeout(() => {
        child.stdout.destroy();
        child.stderr.destroy();
      }, 1000).unref();
      done({ code, signal });
    }),
  );

  const url = await new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error(`no MARSOLIN_URL within ${timeoutMs} ms\n${stderr}`)), timeoutMs);
    child.stdout.on('data', (d) => {
      stdout += d;
      const m = /^MARSOLIN_URL (\S+)\s*$/m.exec(stdout);
      if (m) {
        clearTimeout(timer);
        done(m[1]);
      }
    });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      fail(new Error(`marsolin.exe ended (${code ?? signal}) before it printed its URL\n${stderr}`));
    });
  });

  const parsed = new URL(url);
  const app = {
    launchUrl: url,
    origin: parsed.origin,
    port: Number(parsed.port),
    token: undefined,
    exited,
    output: () => ({ stdout, stderr }),
    async pageUrl() {
      const res = await bridgeFetch(app, '/app/launch_url', { body: {} });
      const answer = await res.json();
      if (!('ok' in answer)) throw new Error(`no launch address: HTTP ${res.status} ${JSON.stringify(answer)}`);
      return answer.ok;
    },
    async stop() {
      let ended;
      let killed = false;
      if (child.exitCode !== null || child.signalCode !== null) {
        ended = await exited;
      } else {
        try {
          // A program that is half gone may take the request and never answer.
          await bridgeFetch(app, '/window/close', { body: {}, signal: AbortSignal.timeout(10000) });
        } catch {
          // already gone or not answering: the wait below decides
        }
        ended = await Promise.race([exited, new Promise((done) => setTimeout(() => done(null), 10000))]);
        if (!ended) {
          killed = true;
          child.kill('SIGKILL');
          ended = await exited;
        }
      }
      const tail = () => stderr.split('\n').slice(-20).join('\n');
      if (killed) throw new Error(`marsolin.exe did not end within 10 s of its window closing and was killed\n${tail()}`);
      // Wine's loader can trip ld.so's assertion in glibc's exit handler
      // after the Windows program has ended (127); nothing else passes.
      if (ended.code === 127 && stderr.includes('Inconsistency detected by ld.so: dl-fini.c')) {
        process.stderr.write("harness: marsolin.exe's Wine loader crashed at exit (127, ld.so in dl-fini.c)\n");
        return ended;
      }
      if (ended.code !== 0) throw new Error(`marsolin.exe ended with ${ended.code ?? ended.signal}\n${tail()}`);
      return ended;
    },
  };
  if (exchange) {
    try {
      app.token = await exchangeLaunchCode(app, url);
    } catch (e) {
      await stopAfter(app, e);
    }
  }
  return app;
}

/** Trades the one-time code of a launch address for the session token, as the page does. */
export async function exchangeLaunchCode(app, launchUrl) {
  const code = /(?:^#|&)code=([0-9a-f]{64})/.exec(new URL(launchUrl).hash)?.[1];
  if (!code) throw new Error(`no launch code in ${launchUrl}`);
  const res = await bridgeFetch(app, '/launch', { body: { code }, token: null });
  const answer = await res.json();
  if (res.status !== 200 || typeof answer.ok !== 'string') throw new Error(`launch code refused: HTTP ${res.status}`);
  return answer.ok;
}

export async function bridgeFetch(app, path, { method = 'POST', body, headers = {}, token = app.token, signal } = {}) {
  const h = { ...headers };
  if (token !== null && token !== undefined) h['X-Marsolin-Token'] = token;
  if (body !== undefined) h['Content-Type'] = 'application/json';
  return fetch(app.origin + path, {
    method,
    headers: h,
    body: body === undefined ? undefined : JSON.stringify(body),
    signal,
  });
}

export async function reloadPage(page, app) {
  // A new document: a change of the fragment alone would not load the page again.
  await page.goto('about:blank');
  await page.goto(await app.pageUrl());
}

export async function invoke(app, command, args = {}) {
  const res = await bridgeFetch(app, `/ipc/${command}`, { body: args });
  const answer = await res.json();
  if ('err' in answer) throw new Error(answer.err);
  return answer.ok;
}

export function launchBrowser() {
  return chromium.launch({ executablePath: chromiumPath, args: chromiumArgs, headless: true });
}

/** An app and a browser for the whole file: started before its first test, ended after its last. */
export function appAndBrowserForFile() {
  const held = { app: undefined, browser: undefined };
  before(async () => {
    held.app = await startApp();
    held.browser = await launchBrowser();
  });
  after(async () => {
    await held.browser?.close().catch(() => {});
    await held.app?.stop();
  });
  return held;
}

export async function openApp(options = {}) {
  const app = await startApp(options);
  let browser;
  try {
    browser = await launchBrowser();
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(await app.pageUrl());
    return {
      app,
      browser,
      context,
      page,
      async stop() {
        await browser.close().catch(() => {});
        return app.stop();
      },
    };
  } catch (e) {
    await browser?.close().catch(() => {});
    await stopAfter(app, e);
  }
}

/** Stops the app after `failure` and throws `failure`: a failed stop is added to it, never put in its place. */
async function stopAfter(app, failure) {
  try {
    await app.stop();
  } catch (stopped) {
    failure.message += `\n(then stopping the app failed too: ${stopped.message})`;
  }
  throw failure;
}
