import { afterEach, describe, expect, it, vi } from "vitest";
import { definedOnly } from "../bridge/transport";
import { dispatchBlock, listen, splitBlocks } from "../bridge/events";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

const CODE = "0123456789abcdef".repeat(4);
const TOKEN = "f".repeat(64);

interface Call {
  url: string;
  init: RequestInit;
}

/**
 * A page freshly loaded at `hash`, with a shell that trades `CODE` (once) for
 * `TOKEN` and answers everything else with `answer`; the transport module is
 * loaded anew, as a new document would.
 */
async function freshPage(hash: string, answer: unknown = { ok: null }, status = 200) {
  const calls: Call[] = [];
  // Every place another document (or a later one) could read: written to, they record it.
  const kept: string[] = [];
  const storage = { getItem: () => null, setItem: (k: string, v: string) => void kept.push(`${k}=${v}`) };
  const location = { hash, pathname: "/", search: "" };
  const win = { location, name: "" };
  const doc = { cookie: "" };
  let codeUsed = false;
  vi.stubGlobal("window", win);
  vi.stubGlobal("document", doc);
  vi.stubGlobal("localStorage", storage);
  vi.stubGlobal("sessionStorage", storage);
  vi.stubGlobal("history", {
    state: null,
    replaceState: (_state: unknown, _title: string, url: string) => {
      location.hash = new URL(url, "http://127.0.0.1").hash;
    },
  });
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    calls.push({ url, init });
    if (url === "/launch") {
      const ok = !codeUsed && JSON.parse(String(init.body)).code === CODE;
      codeUsed = true;
      return ok ? new Response(JSON.stringify({ ok: TOKEN })) : new Response('{"err":"forbidden"}', { status: 403 });
    }
    return new Response(JSON.stringify(answer), { status });
  });
  const transport = await import("../bridge/transport");
  return { transport, calls, kept, location, win, doc };
}

const headersOf = (call: Call) => (call.init.headers ?? {}) as Record<string, string>;

describe("the session", () => {
  it("trades the launch code once for the token, kept only in memory and sent on every call", async () => {
    const { transport, calls, kept, location, win, doc } = await freshPage(`#code=${CODE}`);
    await expect(transport.startBridgeSession()).resolves.toBe(true);
    // The code leaves the address as soon as it is read.
    expect(location.hash).toBe("");
    await transport.post("/ipc/get_disk_info");
    await transport.post("/window/minimize");
    expect(calls.map((c) => c.url)).toEqual(["/launch", "/ipc/get_disk_info", "/window/minimize"]);
    expect(JSON.parse(String(calls[0].init.body))).toEqual({ code: CODE });
    expect(headersOf(calls[0])["X-Marsolin-Token"]).toBeUndefined();
    expect(headersOf(calls[1])["X-Marsolin-Token"]).toBe(TOKEN);
    expect(headersOf(calls[2])["X-Marsolin-Token"]).toBe(TOKEN);
    // Nowhere another document could read it.
    expect(kept).toEqual([]);
    expect(win.name).toBe("");
    expect(doc.cookie).toBe("");
  });

  it.each([
    ["a used or expired code", `#code=${"9".repeat(64)}`, ["/launch"]],
    ["no code (a reload)", "", []],
    ["a malformed code", "#code=xyz", []],
    ["the token of an old address", `#token=${TOKEN}`, []],
  ])("with %s it sends nothing else and every call fails", async (_what, hash, sent) => {
    const { transport, calls, location } = await freshPage(hash);
    await expect(transport.startBridgeSession()).resolves.toBe(false);
    await expect(transport.post("/ipc/get_disk_info")).rejects.toBe(transport.NO_SESSION);
    await expect(transport.post("/app/launch_url")).rejects.toBe(transport.NO_SESSION);
    expect(calls.map((c) => c.url)).toEqual(sent);
    expect(location.hash).toBe("");
  });
});

describe("commands", () => {
  it("leaves undefined arguments out", () => {
    expect(definedOnly({ driveLetter: "C", topN: undefined, deep: null })).toEqual({ driveLetter: "C", deep: null });
    expect(definedOnly(undefined)).toEqual({});
  });

  it("posts JSON and resolves with the ok value", async () => {
    const { transport, calls } = await freshPage(`#code=${CODE}`, { ok: [1, 2] });
    await expect(transport.post("/ipc/get_local_drives", { a: 1, b: undefined })).resolves.toEqual([1, 2]);
    expect(calls[1].url).toBe("/ipc/get_local_drives");
    expect(calls[1].init.body).toBe('{"a":1}');
  });

  it("resolves a null answer", async () => {
    const { transport } = await freshPage(`#code=${CODE}`, { ok: null });
    await expect(transport.post("/window/minimize")).resolves.toBeNull();
  });

  it("rejects with the back end's text exactly", async () => {
    const { transport } = await freshPage(`#code=${CODE}`, { err: "Command nope not found" });
    await expect(transport.post("/ipc/nope")).rejects.toBe("Command nope not found");
  });

  it("rejects a refused request with its text", async () => {
    const { transport } = await freshPage(`#code=${CODE}`, { err: "forbidden" }, 403);
    await expect(transport.post("/ipc/get_disk_info")).rejects.toBe("forbidden");
  });
});

describe("event stream", () => {
  it("splits blocks across chunk boundaries and CRLF", () => {
    const got: string[] = [];
    let rest = splitBlocks('data: {"event":"a","payload":1}\n\ndata: {"ev', (b) => got.push(b));
    rest = splitBlocks(rest + 'ent":"b","payload":2}\r\n\r\n: ping\n\n', (b) => got.push(b));
    expect(got).toEqual(['data: {"event":"a","payload":1}', 'data: {"event":"b","payload":2}', ": ping"]);
    expect(rest).toBe("");
  });

  it("hands payloads to the handlers of their event until unsubscribed", () => {
    vi.stubGlobal("window", { location: { hash: "", pathname: "/", search: "" } });
    vi.stubGlobal("fetch", () => new Promise(() => {}));
    const seen: unknown[] = [];
    const off = listen("hotspot-scan:progress", (p) => seen.push(p));
    const other = listen("window:resized", () => seen.push("wrong"));
    dispatchBlock('data: {"event":"hotspot-scan:progress","payload":{"stage":"walk","elapsed_ms":5}}');
    dispatchBlock(": ping");
    dispatchBlock("data: not json");
    off();
    dispatchBlock('data: {"event":"hotspot-scan:progress","payload":2}');
    other();
    expect(seen).toEqual([{ stage: "walk", elapsed_ms: 5 }]);
  });
});
