import { NO_SESSION, authHeaders } from "./transport";

export type EventHandler<T = unknown> = (payload: T) => void;
export type Unlisten = () => void;

const RECONNECT_MS = 1000;
const handlers = new Map<string, Set<EventHandler>>();
let running = false;
let controller: AbortController | null = null;

/** Hands one server-sent-events block to the handlers of its event. */
export function dispatchBlock(block: string): void {
  const data: string[] = [];
  for (const line of block.split("\n")) {
    if (line.startsWith("data:")) data.push(line.slice(line.charAt(5) === " " ? 6 : 5));
  }
  if (data.length === 0) return; // a ": ping" comment or an empty block
  let message: { event?: unknown; payload?: unknown };
  try {
    message = JSON.parse(data.join("\n"));
  } catch {
    return;
  }
  if (typeof message.event !== "string") return;
  const set = handlers.get(message.event);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(message.payload);
    } catch (e) {
      console.error(e);
    }
  }
}

/** Splits a growing buffer into complete blocks; returns the unfinished rest. */
export function splitBlocks(buffer: string, onBlock: (block: string) => void): string {
  const normalised = buffer.replace(/\r\n?/g, "\n");
  const parts = normalised.split("\n\n");
  const rest = parts.pop() ?? "";
  for (const part of parts) onBlock(part);
  return rest;
}

async function readStream(signal: AbortSignal): Promise<void> {
  const auth = await authHeaders();
  const response = await fetch("/events", {
    headers: { Accept: "text/event-stream", ...auth },
    cache: "no-store",
    signal,
  });
  if (!response.ok || !response.body) throw new Error(`events: HTTP ${response.status}`);
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return;
    buffer = splitBlocks(buffer + decoder.decode(value, { stream: true }), dispatchBlock);
  }
}

async function run(): Promise<void> {
  while (running) {
    controller = new AbortController();
    try {
      await readStream(controller.signal);
    } catch (e) {
      // Without a session there is nothing to wait for; dropped or refused: try again below.
      if (e === NO_SESSION) {
        running = false;
        break;
      }
    }
    if (!running) break;
    await new Promise((r) => setTimeout(r, RECONNECT_MS));
  }
}

function hasHandlers(): boolean {
  for (const set of handlers.values()) if (set.size > 0) return true;
  return false;
}

/** Subscribes to a back-end event; one stream serves every handler. */
export function listen<T = unknown>(event: string, handler: EventHandler<T>): Unlisten {
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  const h = handler as EventHandler;
  set.add(h);
  if (!running) {
    running = true;
    void run();
  }
  let done = false;
  const unlisten = () => {
    if (done) return;
    done = true;
    set!.delete(h);
    if (!hasHandlers()) {
      running = false;
      controller?.abort();
    }
  };
  return unlisten;
}
