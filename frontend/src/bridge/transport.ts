// The only place of the page that talks HTTP to the loopback shell.

const TOKEN_HEADER = "X-Marsolin-Token";
const CODE_PATTERN = /(?:^#|&)code=([0-9a-f]{64})(?:&|$)/;

/**
 * The session: the token lives only in this document's memory, never in
 * storage, a cookie, the window's name or the address; a reload needs a
 * fresh launch code from the shell.
 */
let session: Promise<string | null> | null = null;

async function exchange(code: string): Promise<string | null> {
  try {
    const response = await fetch("/launch", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ code }),
      cache: "no-store",
    });
    if (!response.ok) return null;
    const body = (await response.json()) as { ok?: unknown };
    return typeof body.ok === "string" && body.ok !== "" ? body.ok : null;
  } catch {
    return null;
  }
}

function openSession(): Promise<string | null> {
  const m = CODE_PATTERN.exec(window.location.hash);
  // The code is spent by the exchange below: it leaves the address and history at once.
  if (window.location.hash !== "") {
    history.replaceState(history.state, "", window.location.pathname + window.location.search);
  }
  return m ? exchange(m[1]) : Promise.resolve(null);
}

/**
 * Trades the launch code in the address for the session token, once per
 * document. False when the code was used, expired or missing: the page then
 * asks for a new launch and sends nothing else.
 */
export async function startBridgeSession(): Promise<boolean> {
  session ??= openSession();
  return (await session) !== null;
}

/** The text a call fails with when this document has no session. */
export const NO_SESSION = "no bridge session";

export async function authHeaders(): Promise<Record<string, string>> {
  session ??= openSession();
  const token = await session;
  if (token === null) throw NO_SESSION;
  return { [TOKEN_HEADER]: token };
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
  const auth = await authHeaders();
  let response: Response;
  try {
    response = await fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...auth },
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
