// The control API over HTTP, as every test and benchmark outside the simulator's
// process reaches it (the simulator's own tests, the page's tests against a real
// simulator, the end-to-end journeys, the Chromium benchmark). Only fetch, so it runs
// in Node, in Vitest's jsdom and in Playwright's runner alike.

import type { LogEntry } from "./state";

/** A channel of GET /control/world; the fields tests read, the rest as sent. */
export interface WorldChannel {
  id: string;
  login: string;
  display_name: string;
  is_live: boolean;
  viewer_count: number;
  game_name: string;
  title: string;
  profile_image_url: string;
  followed_by_primary: boolean;
  [field: string]: unknown;
}

/** A user of GET /control/world: `users[0]` is the primary user, `users[1]` the second. */
export interface WorldUser {
  id: string;
  login: string;
  display_name: string;
  profile_image_url: string;
  [field: string]: unknown;
}

export interface SimWorld {
  seed: number;
  users: WorldUser[];
  channels: WorldChannel[];
  chatters: Array<{ id: string; login: string; display_name: string; color: string }>;
  global_emotes: Array<{ id: string; name: string }>;
}

export interface IssuedTokens {
  access_token: string;
  refresh_token: string;
  client_id: string;
  user_id: string;
  expires_in: number;
}

export type LoggedRequest = LogEntry;

/**
 * One control call. A refused call throws with its status and body; an answer without
 * a body resolves to null rather than failing to parse. Untyped by default: tests
 * read the answers' fields directly, and a wrong field fails their assertion.
 */
export async function controlCall<T = any>(
  sim: { readonly url: string },
  method: string,
  path: string,
  body?: unknown,
): Promise<T> {
  const response = await fetch(`${sim.url}${path}`, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${method} ${path} answered ${response.status}: ${text}`);
  return (text === "" ? null : JSON.parse(text)) as T;
}

/** The control API of the simulator at `url`, with the calls most tests make named. */
export class SimControl {
  constructor(readonly url: string) {}

  control<T = any>(method: string, path: string, body?: unknown): Promise<T> {
    return controlCall<T>(this, method, path, body);
  }

  reset(seed?: number): Promise<unknown> {
    return this.control("POST", "/control/reset", seed === undefined ? {} : { seed });
  }

  world(): Promise<SimWorld> {
    return this.control("GET", "/control/world");
  }

  issueTokens(user: "primary" | "secondary" = "primary"): Promise<IssuedTokens> {
    return this.control("POST", "/control/tokens/issue", { user });
  }

  /** Requests the simulator received, optionally only those whose path starts with `prefix`. */
  log(prefix?: string): Promise<LoggedRequest[]> {
    const query = prefix ? `?path=${encodeURIComponent(prefix)}` : "";
    return this.control("GET", `/control/log${query}`);
  }

  clearLog(): Promise<unknown> {
    return this.control("DELETE", "/control/log");
  }
}
