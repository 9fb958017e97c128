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
}

export type HelixClient = (path: string, request?: HelixRequest) => Promise<Response>;

/** Refused before anything is sent: there is no token to send. */
export const NOT_SIGNED_IN = "Not signed in";

/**
 * A Helix caller. It answers the Response of the last attempt: a 401 renews the
 * token once and retries once with the new one (a second 401 is the answer); a
 * 429 waits until the rate limit lifts and tries again, never touching the token.
 * Any other status is the caller's to handle, and a network failure rejects.
 */
export function createHelixClient(options: HelixClientOptions = {}): HelixClient {
  const fetchFn = options.fetch ?? ((input, init) => fetch(input, init));
  const host = (options.helixUrl ?? helixUrl).replace(/\/+$/, "");
  const sleep = options.sleep ?? realSleep;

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
      const response = await fetchFn(url, { method: request.method ?? "GET", headers, body });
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
