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
another, and the same fetch in the same Chromium against a small server of
Node's own, what the browser itself takes. Prints the median and the 99th percentile of each with its aim:
one caller p50 at most 5 ms and p99 at most 20 ms, 48 callers p99 at most
100 ms, and no call unanswered."""
import http.client
import json
import os
import re
import selectors
import socket
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from prepare import arg, prepare, verdict  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))

ONE_CALLER_P50_MS = 5
ONE_CALLER_P99_MS = 20
MANY_CALLERS_P99_MS = 100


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


class Caller:
    """One caller's kept-alive connection: sends a call, reads its whole answer, sends the next."""

    def __init__(self, port, token, n, calls):
        self.port, self.token, self.n, self.left = port, token, n, calls
        self.sock, self.buf, self.sent_at, self.i = None, b"", 0.0, 0

    def connect(self):
        self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=60)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.setblocking(False)
        self.buf = b""

    def send(self):
        body = json.dumps({"bytes": 1024 * (self.n + self.i + 1)}).encode()
        head = (f"POST /ipc/format_size HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n"
                f"X-Marsolin-Token: {self.token}\r\nContent-Type: application/json\r\n"
                f"Content-Length: {len(body)}\r\n\r\n").encode()
        self.sent_at = time.perf_counter()
        self.sock.sendall(head + body)

    def answer(self):
        """The answer read so far: None until whole, else (answered, server closes)."""
        end = self.buf.find(b"\r\n\r\n")
        if end < 0:
            return None
        head = self.buf[:end].decode("latin-1").lower()
        length = re.search(r"\r\ncontent-length:\s*(\d+)", head)
        size = int(length.group(1)) if length else 0
        if len(self.buf) < end + 4 + size:
            return None
        body, self.buf = self.buf[end + 4:end + 4 + size], self.buf[end + 4 + size:]
        try:
            ok = head.startswith("http/1.1 200") and "ok" in json.loads(body)
        except ValueError:
            ok = False
        return ok, "\r\nconnection: close" in head


def serve(sel, times, failures):
    """Runs the registered callers until each has had all its answers; the
    times of answered calls go to `times`; answers the count unanswered."""
    busy = len(sel.get_map())
    for key in list(sel.get_map().values()):
        key.data.send()
    while busy:
        events = sel.select(timeout=60)
        if not events:
            return failures + busy
        for key, _ in events:
            c = key.data
            try:
                data = c.sock.recv(65536)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            c.buf += data
            got = c.answer() if data else (False, True)
            if got is None:
                continue
            ok, closes = got
            if ok:
                times.append(time.perf_counter() - c.sent_at)
            else:
                failures += 1
            c.left -= 1
            c.i += 1
            if closes or not data:
                sel.unregister(c.sock)
                c.sock.close()
                c.connect()
                sel.register(c.sock, selectors.EVENT_READ, c)
            if c.left:
                c.send()
            else:
                sel.unregister(c.sock)
                busy -= 1
    return failures


def callers(port, token, count, calls):
    """Round trips of `count` callers at once, each on a connection it keeps
    alive (a new one when the server closes it), each sending its next call
    as soon as its answer is whole; unanswered counted. Each caller first
    opens its connection with one call, all together, as the page's browser
    holds its connections open before its calls; those first calls (the
    connection's set-up in them) are timed apart. One thread serves all the
    callers from one selector, so the times are the program's, not waits of
    client threads for Python's interpreter lock.

    Answers (times, unanswered, first calls' times)."""
    sel = selectors.DefaultSelector()
    all_callers = [Caller(port, token, n * calls, 1) for n in range(count)]
    for c in all_callers:
        c.connect()
        sel.register(c.sock, selectors.EVENT_READ, c)
    first = []
    failures = serve(sel, first, 0)
    times = []
    for c in all_callers:
        c.left = calls
        sel.register(c.sock, selectors.EVENT_READ, c)
    failures = serve(sel, times, failures)
    for c in all_callers:
        c.sock.close()
    return times, failures, first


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


def from_the_page(build, calls, floor=False):
    """Round trips of the page's own fetch in Chromium, in seconds; unanswered
    counted. `floor`: the same fetch against a server of Node's own that
    answers at once, what Chromium itself takes."""
    env = dict(os.environ, MARSOLIN_BUILD=build)
    subprocess.run(["bash", os.path.join(REPO, "scripts", "with-node.sh"), build,
                    "bash", os.path.join(REPO, "scripts", "node-deps.sh"), os.path.join(REPO, "e2e")],
                   check=True, env=env)
    out = subprocess.run(["bash", os.path.join(REPO, "scripts", "with-node.sh"), build,
                          "node", os.path.join(HERE, "page.mjs"), str(calls), *(["--floor"] if floor else [])],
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
        times, failures, _ = callers(port, token, 1, calls * 10)
        report(f"format_size, 1 caller on a kept-alive connection, {calls * 10} calls", times, failures,
               ONE_CALLER_P50_MS, ONE_CALLER_P99_MS)
        times, failures = new_connection_each(port, token, calls * 10)
        report(f"format_size, 1 caller on a new connection each call, {calls * 10} calls", times, failures,
               ONE_CALLER_P50_MS, ONE_CALLER_P99_MS)
        times, failures, first = callers(port, token, 48, calls)
        report(f"format_size, 48 callers at once on kept-alive connections, 48 x {calls} calls", times, failures,
               None, MANY_CALLERS_P99_MS)
        report("format_size, the first call of each of those 48 connections, opened at once (no aim)", first, 0)
        post(http.client.HTTPConnection("127.0.0.1", port, timeout=30), "/window/close", {}, token)
        app.wait(timeout=30)
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
    times, failures = from_the_page(build, calls * 5)
    report(f"format_size from the page in Chromium (its own fetch, one after another), {calls * 5} calls",
           times, failures, ONE_CALLER_P50_MS, ONE_CALLER_P99_MS)
    times, failures = from_the_page(build, calls * 5, floor=True)
    report(f"the same fetch in the same Chromium against a server of Node's own (Chromium's floor, no aim), "
           f"{calls * 5} calls", times, failures)


if __name__ == "__main__":
    main()
