import { afterEach, describe, expect, it, vi } from "vitest";
import { definedOnly, post } from "../bridge/transport";
import { dispatchBlock, listen, splitBlocks } from "../bridge/events";

afterEach(() => vi.unstubAllGlobals());

function stubFetch(answer: unknown, status = 200) {
  const calls: { url: string; init: RequestInit }[] = [];
  vi.stubGlobal("window", { location: { hash: "", pathname: "/", search: "" } });
  vi.stubGlobal("sessionStorage", { getItem: () => "f".repeat(64), setItem: () => {} });
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    calls.push({ url, init });
    return new Response(JSON.stringify(answer), { status });
  });
  return calls;
}

describe("commands", () => {
  it("leaves undefined arguments out", () => {
    expect(definedOnly({ driveLetter: "C", topN: undefined, deep: null })).toEqual({ driveLetter: "C", deep: null });
    expect(definedOnly(undefined)).toEqual({});
  });

  it("posts JSON with the token and resolves with the ok value", async () => {
    const calls = stubFetch({ ok: [1, 2] });
    await expect(post("/ipc/get_local_drives", { a: 1, b: undefined })).resolves.toEqual([1, 2]);
    expect(calls[0].url).toBe("/ipc/get_local_drives");
    expect(calls[0].init.body).toBe('{"a":1}');
    expect((calls[0].init.headers as Record<string, string>)["X-Marsolin-Token"]).toBe("f".repeat(64));
  });

  it("resolves a null answer", async () => {
    stubFetch({ ok: null });
    await expect(post("/window/minimize")).resolves.toBeNull();
  });

  it("rejects with the back end's text exactly", async () => {
    stubFetch({ err: "Command nope not found" });
    await expect(post("/ipc/nope")).rejects.toBe("Command nope not found");
  });

  it("rejects a refused request with its text", async () => {
    stubFetch({ err: "forbidden" }, 403);
    await expect(post("/ipc/get_disk_info")).rejects.toBe("forbidden");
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
