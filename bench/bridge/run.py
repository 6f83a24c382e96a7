#!/usr/bin/env python3
"""Bridge round-trip benchmark (run on demand, not by the tests).

  python3 bench/bridge/run.py [build dir] [--calls N]

Starts the real marsolin.exe under Wine with the headless shell, trades its
launch code for the token as the page does, then times the round trip of a
cheap command (`format_size`, a synchronous one: it runs on the program's
main thread, as most of the page's commands do) from Linux over loopback:
one caller on a connection it keeps alive as a browser does, one caller on a
new connection for each call, and 48 callers at once on kept-alive
connections; then from the page itself in Chromium (bench/bridge/page.mjs,
through the end-to-end harness): the page's own fetch, one call after
another. Prints the median and the 99th percentile of each with its aim:
one caller p50 at most 5 ms and p99 at most 20 ms, 48 callers p99 at most
100 ms, and no call unanswered."""
import http.client
import json
import os
import re
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from prepare import prepare, verdict  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))

ONE_CALLER_P50_MS = 5
ONE_CALLER_P99_MS = 20
MANY_CALLERS_P99_MS = 100


def arg(name, default):
    if name in sys.argv:
        return type(default)(sys.argv[sys.argv.index(name) + 1])
    return default


def post(conn, path, body, token=None, headers=None):
    headers = dict(headers or {}, **{"Content-Type": "application/json"})
    if token:
        headers["X-Marsolin-Token"] = token
    conn.request("POST", path, body=json.dumps(body), headers=headers)
    res = conn.getresponse()
    return res.status, json.loads(res.read())


def call(conn, token, n, headers=None):
    """One format_size call on `conn`: its round trip in seconds, None when unanswered."""
    t = time.perf_counter()
    try:
        status, answer = post(conn, "/ipc/format_size", {"bytes": 1024 * (n + 1)}, token, headers)
    except (OSError, http.client.HTTPException, ValueError):
        conn.close()
        return None
    return time.perf_counter() - t if status == 200 and "ok" in answer else None


def callers(port, token, count, calls):
    """Round trips of `count` callers started together, each on a connection
    it keeps alive (http.client opens another when the server closes one); unanswered counted."""
    times, failures, lock = [], [0], threading.Lock()
    start = threading.Barrier(count)

    def caller(n):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        mine, lost = [], 0
        start.wait()
        for i in range(calls):
            took = call(conn, token, n + i)
            if took is None:
                lost += 1
            else:
                mine.append(took)
        conn.close()
        with lock:
            times.extend(mine)
            failures[0] += lost

    threads = [threading.Thread(target=caller, args=(n,)) for n in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return times, failures[0]


def new_connection_each(port, token, calls):
    """Round trips of one caller that opens a new connection for every call,
    as curl does: the connection's set-up is in each time."""
    times, failures = [], 0
    for i in range(calls):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        t = time.perf_counter()
        answered = call(conn, token, i, {"Connection": "close"}) is not None
        took = time.perf_counter() - t
        conn.close()
        if answered:
            times.append(took)
        else:
            failures += 1
    return times, failures


def from_the_page(build, calls):
    """Round trips of the page's own fetch in Chromium, in seconds; unanswered counted."""
    env = dict(os.environ, MARSOLIN_BUILD=build)
    subprocess.run(["bash", os.path.join(REPO, "scripts", "with-node.sh"), build,
                    "bash", os.path.join(REPO, "scripts", "node-deps.sh"), os.path.join(REPO, "e2e")],
                   check=True, env=env)
    out = subprocess.run(["bash", os.path.join(REPO, "scripts", "with-node.sh"), build,
                          "node", os.path.join(HERE, "page.mjs"), str(calls)],
                         check=True, env=env, stdout=subprocess.PIPE).stdout
    result = json.loads(out.decode().strip().splitlines()[-1])
    return [ms / 1000 for ms in result["times"]], result["unanswered"]


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def report(what, times, failures, p50_aim=None, p99_aim=None):
    if not times:
        print(f"{what}: no call answered, {failures} unanswered (aim 0: MISSED)")
        return
    p50, p99 = statistics.median(times) * 1000, percentile(times, 99) * 1000
    p50_text = f"p50 {p50:.2f} ms" + (f" (aim <= {p50_aim} ms: {verdict(p50, p50_aim)})" if p50_aim else "")
    p99_text = f"p99 {p99:.2f} ms" + (f" (aim <= {p99_aim} ms: {verdict(p99, p99_aim)})" if p99_aim else "")
    print(f"{what}: {p50_text}, {p99_text}, {failures} unanswered (aim 0: {verdict(failures, 0)})")


def start_app(build):
    exe = os.path.join(build, "src", "marsolin.exe")
    env = dict(os.environ, MARSOLIN_SHELL="headless")
    app = subprocess.Popen(["bash", os.path.join(REPO, "scripts", "wine-run.sh"), build, exe],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    url = None
    for line in app.stdout:
        m = re.match(rb"MARSOLIN_URL (\S+)", line)
        if m:
            url = m.group(1).decode()
            break
    if not url:
        app.kill()
        raise SystemExit("marsolin.exe printed no address")
    port = int(re.match(r"http://127\.0\.0\.1:(\d+)/", url).group(1))
    code = re.search(r"code=([0-9a-f]{64})", url).group(1)
    status, answer = post(http.client.HTTPConnection("127.0.0.1", port, timeout=30), "/launch", {"code": code})
    if status != 200:
        app.kill()
        raise SystemExit(f"launch code refused: {status}")
    return app, port, answer["ok"]


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("--") else
                            os.path.join(REPO, "build"))
    calls = arg("--calls", 40)
    prepare(build, "marsolin")
    subprocess.run([os.path.join(REPO, "scripts", "wine-prefix.sh"), "start", build], check=True)
    app, port, token = start_app(build)
    try:
        callers(port, token, 4, 10)  # warms the program and its workers
        times, failures = callers(port, token, 1, calls * 10)
        report(f"format_size, 1 caller on a kept-alive connection, {calls * 10} calls", times, failures,
               ONE_CALLER_P50_MS, ONE_CALLER_P99_MS)
        times, failures = new_connection_each(port, token, calls * 10)
        report(f"format_size, 1 caller on a new connection each call, {calls * 10} calls", times, failures,
               ONE_CALLER_P50_MS, ONE_CALLER_P99_MS)
        times, failures = callers(port, token, 48, calls)
        report(f"format_size, 48 callers at once on kept-alive connections, 48 x {calls} calls", times, failures,
               None, MANY_CALLERS_P99_MS)
        post(http.client.HTTPConnection("127.0.0.1", port, timeout=30), "/window/close", {}, token)
        app.wait(timeout=30)
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
    times, failures = from_the_page(build, calls * 5)
    report(f"format_size from the page in Chromium (its own fetch, one after another), {calls * 5} calls",
           times, failures, ONE_CALLER_P50_MS, ONE_CALLER_P99_MS)


if __name__ == "__main__":
    main()
