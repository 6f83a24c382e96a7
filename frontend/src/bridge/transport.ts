// The only place of the page that talks HTTP to the loopback shell.

const TOKEN_KEY = "marsolin.bridgeToken";
const TOKEN_HEADER = "X-Marsolin-Token";

let token: string | null = null;

function readToken(): string {
  if (token !== null) return token;
  let found = "";
  try {
    const m = /(?:^#|&)token=([0-9a-f]{64})(?:&|$)/.exec(window.location.hash);
    if (m) {
      found = m[1];
      sessionStorage.setItem(TOKEN_KEY, found);
      // The token must not linger in the address or in history entries.
      history.replaceState(history.state, "", window.location.pathname + window.location.search);
    } else {
      found = sessionStorage.getItem(TOKEN_KEY) ?? "";
    }
  } catch {
    // Storage can be unavailable; the page then only lives until a reload.
  }
  token = found;
  return token;
}

/** Reads the launch token now, before anything can change the address. */
export function initBridgeToken(): void {
  readToken();
}

export function authHeaders(): Record<string, string> {
  return { [TOKEN_HEADER]: readToken() };
}

function errorText(value: unknown): string {
  return typeof value === "string" ? value : JSON.stringify(value);
}

/** Drops undefined members so the back end applies its own defaults. */
export function definedOnly(args: Record<string, unknown> | undefined): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (!args) return out;
  for (const [k, v] of Object.entries(args)) {
    if (v !== undefined) out[k] = v;
  }
  return out;
}

/**
 * POSTs a JSON object and unwraps the shell's {"ok": value} / {"err": text}
 * answer. A failure rejects with a plain string.
 */
export async function post<T>(path: string, args?: Record<string, unknown>): Promise<T> {
  let response: Response;
  try {
    response = await fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...authHeaders() },
      body: JSON.stringify(definedOnly(args)),
    });
  } catch (e) {
    throw e instanceof Error ? e.message : errorText(e);
  }
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    throw `HTTP ${response.status}`;
  }
  if (body && typeof body === "object") {
    const rec = body as Record<string, unknown>;
    if ("err" in rec) throw errorText(rec.err);
    if ("ok" in rec) return rec.ok as T;
  }
  throw `HTTP ${response.status}`;
}
