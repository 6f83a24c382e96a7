import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryStorage } from "./memoryStorage";

// A virtual window standing in for the shell's window operations.
const win = {
  inner: { width: 860, height: 720 },
  position: { x: 530, y: 180 },
  maximized: false,
  scale: 1,
  calls: [] as [string, unknown][],
};
const handlers = new Map<string, (p: unknown) => void>();

vi.mock("../bridge", () => ({
  windowEvents: { resized: "window:resized" },
  listen: (event: string, h: (p: unknown) => void) => {
    handlers.set(event, h);
    return () => handlers.delete(event);
  },
  appWindow: {
    scaleFactor: async () => win.scale,
    innerSize: async () => ({ ...win.inner }),
    outerSize: async () => ({ ...win.inner }),
    outerPosition: async () => ({ ...win.position }),
    currentMonitor: async () => ({
      position: { x: 0, y: 0 },
      size: { width: 1920, height: 1080 },
      work_area: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 } },
      scale_factor: 1,
    }),
    isMaximized: async () => win.maximized,
    setMinSize: async (s: unknown) => void win.calls.push(["setMinSize", s]),
    setSize: async (s: { width: number; height: number }) => {
      win.calls.push(["setSize", s]);
      win.inner = { ...s };
    },
    setPosition: async (p: unknown) => void win.calls.push(["setPosition", p]),
  },
}));

let storage: MemoryStorage;

beforeEach(() => {
  vi.resetModules();
  vi.useFakeTimers();
  storage = new MemoryStorage();
  vi.stubGlobal("window", { localStorage: storage });
  win.inner = { width: 860, height: 720 };
  win.position = { x: 530, y: 180 };
  win.maximized = false;
  win.calls = [];
  handlers.clear();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const load = () => import("../shell/windowState");
const resized = (p: unknown) => handlers.get("window:resized")!(p);

describe("window size at start", () => {
  it("sets the sidebar minimum and grows the window equally to both sides", async () => {
    const { restoreWindowAtStart } = await load();
    await restoreWindowAtStart();
    expect(win.calls).toEqual([
      ["setMinSize", { width: 1080, height: 720 }],
      ["setSize", { width: 1080, height: 720 }],
      ["setPosition", { x: 420, y: 180 }],
    ]);
  });

  it("uses the pages minimum without growing the window", async () => {
    storage.setItem("varnwick-settings", JSON.stringify({ layoutMode: "pages" }));
    const { restoreWindowAtStart } = await load();
    await restoreWindowAtStart();
    expect(win.calls).toEqual([["setMinSize", { width: 820, height: 610 }]]);
  });

  it.each([
    ['{"version":1,"width":500,"height":400}', { width: 1080, height: 720 }],
    ['{"version":1,"width":5000,"height":3000}', { width: 1896, height: 1056 }],
    ['{"version":1,"width":1300.4,"height":900.6}', { width: 1300, height: 901 }],
  ])("restores %s as %j", async (record, size) => {
    storage.setItem("varnwick-window-state", record);
    const { restoreWindowAtStart } = await load();
    await restoreWindowAtStart();
    expect(win.calls.at(-1)).toEqual(["setSize", size]);
  });

  it("ignores a record with a zero side", async () => {
    storage.setItem("varnwick-settings", JSON.stringify({ layoutMode: "pages" }));
    storage.setItem("varnwick-window-state", '{"version":1,"width":0,"height":700}');
    const { restoreWindowAtStart } = await load();
    await restoreWindowAtStart();
    expect(win.calls.filter(([op]) => op === "setSize")).toEqual([]);
  });
});

describe("window size saving", () => {
  it("ignores resizes before the restore, then stores 250 ms after the last one", async () => {
    const { restoreWindowAtStart, startWindowSizeSaving } = await load();
    startWindowSizeSaving();
    resized({ width: 900, height: 700 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(storage.getItem("varnwick-window-state")).toBeNull();

    await restoreWindowAtStart();
    resized({ width: 1200, height: 800 });
    await vi.advanceTimersByTimeAsync(200);
    resized({ width: 1300, height: 850 });
    await vi.advanceTimersByTimeAsync(200);
    expect(storage.getItem("varnwick-window-state")).toBeNull();
    await vi.advanceTimersByTimeAsync(60);
    expect(JSON.parse(storage.getItem("varnwick-window-state")!)).toEqual({ version: 1, width: 1300, height: 850 });
  });

  it("stores nothing while maximised and the logical size at other scales", async () => {
    const { restoreWindowAtStart, startWindowSizeSaving } = await load();
    await restoreWindowAtStart();
    startWindowSizeSaving();
    win.maximized = true;
    resized({ width: 1920, height: 1040 });
    await vi.advanceTimersByTimeAsync(300);
    expect(storage.getItem("varnwick-window-state")).toBeNull();

    win.maximized = false;
    win.scale = 1.5;
    resized(null);
    await vi.advanceTimersByTimeAsync(300);
    expect(JSON.parse(storage.getItem("varnwick-window-state")!)).toEqual({ version: 1, width: 720, height: 480 });
    win.scale = 1;
  });
});
