// The one way the page talks to Helix. Every feature builds its own request and
// reads its own answer; what they share lives here: the headers, the URL shape,
// renewing an expired token and waiting out a rate limit.
import { rateLimitWaiter, sleep as realSleep } from "./rateLimit";
import { helixUrl, twitchClientId } from "./settings";

/** The two headers every Helix request carries. */
export function helixHeaders(accessToken: string, clientId: string = twitchClientId): Record<string, string> {
  return {
    Authorization: `Bearer ${accessToken}`,
    "Client-Id": clientId,
  };
}

/**
 * Whoever keeps the session's token fresh. The session store registers itself
 * while it lives; without one, a 401 is simply the answer.
 */
export interface HelixTokenSource {
  /** The session's access token now, or null when signed out. */
  current(): string | null;
  /**
   * Helix refused `refused` with a 401. Resolves to the token to retry with, or
   * null when there is none. However many requests ask at once, the page runs one
   * refresh at a time and they all wait for it.
   */
  renew(refused: string): Promise<string | null>;
}

let tokenSource: HelixTokenSource | null = null;

/** Registers the session's token source; returns the operation that removes it again. */
export function setHelixTokenSource(source: HelixTokenSource): () => void {
  tokenSource = source;
  return () => {
    if (tokenSource === source) tokenSource = null;
  };
}

/**
 * For callers that cannot use the Helix caller itself (a request of their own with a
 * time limit): Helix refused `refused` with a 401; the token to retry once with, or null.
 */
export function renewHelixToken(refused: string): Promise<string | null> {
  return tokenSource ? tokenSource.renew(refused) : Promise.resolve(null);
}

/** The session's current access token, or null when signed out or no session is registered. */
export function currentHelixToken(): string | null {
  return tokenSource?.current() ?? null;
}

export interface HelixRequest {
  method?: "GET" | "POST" | "DELETE";
  /**
   * Query keys, in the order given. URLSearchParams applies the standard query
   * encoding (a space becomes "+"), so typed text cannot add keys or change the path.
   */
  query?: [string, string][] | Record<string, string>;
  /** Sent as the JSON body, with "Content-Type" "application/json". */
  json?: unknown;
  /** The token to send; by default the session's current one. */
  token?: string | null;
  /**
   * false when a 401 must come back as it is: the session checking a token of its
   * own would otherwise renew the very token it is judging.
   */
  renew?: boolean;
}

export interface HelixClientOptions {
  fetch?: typeof fetch;
  /** Helix host, without a trailing slash. */
  helixUrl?: string;
  clientId?: string;
  sleep?: (ms: number) => Promise<void>;
  /** Longest an attempt may take, from sending to the last byte of its answer. */
  timeoutMs?: number;
  /** Largest answer body accepted, in bytes. */
  maxBytes?: number;
}

/**
 * An attempt that has not fully answered in this time is given up. Helix answers in
 * well under a second; a stalled connection would otherwise hold its caller (and
 * whatever waits behind it, like the sidebar's next page) for as long as the
 * engine's own limit, which can be minutes.
 */
export const HELIX_TIMEOUT_MS = 15_000;

/**
 * The largest Helix answer the page reads. Its biggest answers (a hundred streams
 * or users, a channel's emotes) are tens of kilobytes; an answer of many megabytes
 * is a fault or a hostile peer, and is not worth the memory.
 */
export const HELIX_MAX_BYTES = 2 * 1024 * 1024;

export class HelixTimeoutError extends Error {
  constructor(path: string, ms: number) {
    super(`Helix did not answer ${path} within ${Math.round(ms / 1000)} s`);
    this.name = "HelixTimeoutError";
  }
}

export class HelixTooLargeError extends Error {
  constructor(path: string, limit: number) {
    super(`Helix answered ${path} with more than ${Math.round(limit / 1024)} KiB`);
    this.name = "HelixTooLargeError";
  }
}

/** Statuses whose Response may carry no body at all. */
const NULL_BODY_STATUSES = new Set([101, 204, 205, 304]);

/**
 * Reads the whole answer within the byte limit and answers it as a Response of its
 * own, so that callers reading the body afterwards read memory, not the network.
 */
async function buffered(response: Response, path: string, maxBytes: number, signal: AbortSignal): Promise<Response> {
  const declared = Number(response.headers.get("Content-Length") ?? "");
  if (Number.isFinite(declared) && declared > maxBytes) {
    void response.body?.cancel().catch(() => {});
    throw new HelixTooLargeError(path, maxBytes);
  }
  const chunks: Uint8Array[] = [];
  let total = 0;
  const reader = response.body?.getReader();
  if (reader) {
    const stop = () => void reader.cancel().catch(() => {});
    signal.addEventListener("abort", stop);
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (signal.aborted) throw signal.reason;
        if (done) break;
        total += value.byteLength;
        if (total > maxBytes) {
          stop();
          throw new HelixTooLargeError(path, maxBytes);
        }
        chunks.push(value);
      }
    } finally {
      signal.removeEventListener("abort", stop);
    }
  }
  const bytes = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.byteLength;
  }
  const init = { status: response.status, statusText: response.statusText, headers: response.headers };
  return new Response(NULL_BODY_STATUSES.has(response.status) ? null : bytes, init);
}

export type HelixClient = (path: string, request?: HelixRequest) => Promise<Response>;

/** Refused before anything is sent: there is no token to send. */
export const NOT_SIGNED_IN = "Not signed in";

/**
 * A Helix caller. It answers the Response of the last attempt: a 401 renews the
 * token once and retries once with the new one (a second 401 is the answer); a
 * 429 waits until the rate limit lifts and tries again, never touching the token.
 * Any other status is the caller's to handle. A network failure rejects, and so does
 * an attempt that outlasts its time limit (HelixTimeoutError) or answers more than
 * the size bound (HelixTooLargeError); the answer comes back already read.
 */
export function createHelixClient(options: HelixClientOptions = {}): HelixClient {
  const fetchFn = options.fetch ?? ((input, init) => fetch(input, init));
  const host = (options.helixUrl ?? helixUrl).replace(/\/+$/, "");
  const sleep = options.sleep ?? realSleep;
  const timeoutMs = options.timeoutMs ?? HELIX_TIMEOUT_MS;
  const maxBytes = options.maxBytes ?? HELIX_MAX_BYTES;

  /** One attempt, sent and read whole within the time and size limits; its timer never outlives it. */
  const attempt = async (url: string, path: string, init: RequestInit): Promise<Response> => {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(new HelixTimeoutError(path, timeoutMs)), timeoutMs);
    try {
      const response = await fetchFn(url, { ...init, signal: controller.signal });
      return await buffered(response, path, maxBytes, controller.signal);
    } catch (failure) {
      // An engine reports its own abort error; the reason given to abort says why.
      throw controller.signal.aborted ? controller.signal.reason : failure;
    } finally {
      clearTimeout(timer);
    }
  };

  return async (path, request = {}) => {
    // Read at each request: the user may change the page's client ID while a caller lives on.
    const clientId = options.clientId ?? twitchClientId;
    let token = request.token ?? currentHelixToken();
    if (!token) throw new Error(NOT_SIGNED_IN);
    const query = request.query ? new URLSearchParams(request.query).toString() : "";
    const url = `${host}${path}${query ? `?${query}` : ""}`;
    const body = request.json === undefined ? undefined : JSON.stringify(request.json);
    let renewed = false;
    const rateLimit = rateLimitWaiter(sleep);
    for (;;) {
      const headers = helixHeaders(token, clientId);
      if (body !== undefined) headers["Content-Type"] = "application/json";
      const response = await attempt(url, path, { method: request.method ?? "GET", headers, body });
      if (response.status === 401 && request.renew !== false && !renewed && tokenSource) {
        renewed = true;
        const next = await tokenSource.renew(token);
        if (next && next !== token) {
          token = next;
          continue;
        }
        return response;
      }
      if (await rateLimit.waitOut(response)) continue;
      return response;
    }
  };
}

/** The page's Helix caller, against the configured host with the page's client ID. */
export const helixFetch: HelixClient = createHelixClient();
