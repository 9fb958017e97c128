// The page tests' one stand-in for fetch. It answers from a script keyed by route,
// records every request so a test can check what the page sent and when, and can
// hold a request open until the test answers it, for tests that decide the order in
// which answers arrive.
import { vi } from "vitest";

export interface RecordedCall {
  method: string;
  url: URL;
  /** The path with its query, as sent. */
  path: string;
  headers: Record<string, string>;
  body: string | null;
  /** Date.now() when the request went out (fake time in timer tests). */
  at: number;
}

/** A request answered `HOLD`: open until the test settles it. */
export interface HeldRequest extends RecordedCall {
  respond: (status: number, body: unknown) => Promise<void>;
  fail: (error: unknown) => Promise<void>;
}

/** Keeps the request open; the test finds it in `held` and answers it there. */
export const HOLD = Object.freeze({ hold: true as const });

export type Answer =
  | { status?: number; json?: unknown; text?: string; headers?: Record<string, string> }
  | Error
  | typeof HOLD
  | ((call: RecordedCall) => Answer | Promise<Answer>);

/**
 * Routes are keyed "METHOD /path" (the query is not part of the key); the key "*"
 * answers every request that no other route does. Each holds one answer or a queue
 * of them; the last answer of a queue repeats. A request with no route fails the
 * test. The double replaces the global fetch (vi.stubGlobal) for the rest of the file.
 */
export function scriptFetch(routes: Record<string, Answer | Answer[]>) {
  const queues = new Map(Object.entries(routes).map(([key, a]) => [key, Array.isArray(a) ? [...a] : [a]]));
  const calls: RecordedCall[] = [];
  const held: HeldRequest[] = [];

  async function answer(a: Answer, call: RecordedCall): Promise<Response> {
    if (typeof a === "function") return answer(await a(call), call);
    if (a instanceof Error) throw a;
    if ("hold" in a) {
      return new Promise<Response>((resolve, reject) => {
        held.push({
          ...call,
          respond: async (status, body) => resolve(new Response(JSON.stringify(body), { status })),
          fail: async (error) => reject(error),
        });
      });
    }
    const body = a.text ?? (a.json === undefined ? "" : JSON.stringify(a.json));
    return new Response(body, { status: a.status ?? 200, headers: a.headers });
  }

  const fetch = vi.fn(async (input: string | URL | Request, init: RequestInit = {}) => {
    const url = new URL(String(input));
    const method = init.method ?? "GET";
    const headers = Object.fromEntries(new Headers(init.headers).entries());
    const body = typeof init.body === "string" ? init.body : null;
    const call: RecordedCall = { method, url, path: url.pathname + url.search, headers, body, at: Date.now() };
    calls.push(call);
    const queue = queues.get(`${method} ${url.pathname}`) ?? queues.get("*");
    if (!queue) throw new Error(`Unscripted request ${method} ${url.pathname}`);
    const next = queue.length > 1 ? queue.shift()! : queue[0];
    return answer(next, call);
  });

  vi.stubGlobal("fetch", fetch);
  return {
    fetch,
    calls,
    held,
    callsTo: (method: string, path: string) => calls.filter((c) => c.method === method && c.url.pathname === path),
  };
}
