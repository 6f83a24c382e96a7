#!/usr/bin/env python3
"""Bridge round-trip benchmark (run on demand, not by the tests).

  python3 bench/bridge/run.py [build dir] [--calls N]

Starts the real marsolin.exe under Wine with the headless shell, trades its
launch code for the token as the page does, then times the round trip of a
cheap command (`format_size`, a synchronous one: it runs on the program's
main thread, as the page's commands do) from Linux over loopback: one caller
alone, then 48 callers at once, each on connections it keeps alive as a
browser does. Prints the median and the 99th percentile of each. No aim is
set; the figures are for the README's table."""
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
from prepare import prepare  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))


def arg(name, default):
    if name in sys.argv:
        return type(default)(sys.argv[sys.argv.index(name) + 1])
    return default


def post(conn, path, body, token=None):
    headers = {"Content-Type": "application/json"}
    if token:
        headers["X-Marsolin-Token"] = token
    conn.request("POST", path, body=json.dumps(body), headers=headers)
    res = conn.getresponse()
    return res.status, json.loads(res.read())


def callers(port, token, count, calls):
    """Per-call round trips in seconds of `count` callers started together; failures counted."""
    times, failures, lock = [], [0], threading.Lock()
    start = threading.Barrier(count)

    def caller(n):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        mine = []
        start.wait()
        for i in range(calls):
            t = time.perf_counter()
            try:
                status, answer = post(conn, "/ipc/format_size", {"bytes": 1024 * (n + i)}, token)
                ok = status == 200 and "ok" in answer
            except (OSError, http.client.HTTPException):
                conn.close()
                ok = False
            if ok:
                mine.append(time.perf_counter() - t)
            else:
                with lock:
                    failures[0] += 1
        conn.close()
        with lock:
            times.extend(mine)

    threads = [threading.Thread(target=caller, args=(n,)) for n in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return times, failures[0]


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("--") else
                            os.path.join(REPO, "build"))
    calls = arg("--calls", 40)
    prepare(build, "marsolin")
    prefix_script = os.path.join(REPO, "scripts", "wine-prefix.sh")
    subprocess.run([prefix_script, "start", build], check=True)
    exe = os.path.join(build, "src", "marsolin.exe")
    env = dict(os.environ, MARSOLIN_SHELL="headless")
    app = subprocess.Popen(["bash", os.path.join(REPO, "scripts", "wine-run.sh"), build, exe],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    try:
        url = None
        for line in app.stdout:
            m = re.match(rb"MARSOLIN_URL (\S+)", line)
            if m:
                url = m.group(1).decode()
                break
        if not url:
            raise SystemExit("marsolin.exe printed no address")
        port = int(re.match(r"http://127\.0\.0\.1:(\d+)/", url).group(1))
        code = re.search(r"code=([0-9a-f]{64})", url).group(1)
        status, answer = post(http.client.HTTPConnection("127.0.0.1", port, timeout=30), "/launch", {"code": code})
        if status != 200:
            raise SystemExit(f"launch code refused: {status}")
        token = answer["ok"]
        callers(port, token, 4, 10)  # warms the program and its workers
        for count, per_caller in ((1, calls * 10), (48, calls)):
            times, failures = callers(port, token, count, per_caller)
            print(f"bridge round trip of format_size, {count} caller(s) x {per_caller} calls: "
                  f"p50 {statistics.median(times) * 1000:.2f} ms, p99 {percentile(times, 99) * 1000:.2f} ms, "
                  f"{failures} unanswered (aim: none set)")
        status, _ = post(http.client.HTTPConnection("127.0.0.1", port, timeout=30), "/window/close", {}, token)
        app.wait(timeout=30)
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()


if __name__ == "__main__":
    main()
