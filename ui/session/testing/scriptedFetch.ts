// A stand-in for fetch that answers from a script and records every request, so
// tests can check what the page sent and when.
import { vi } from "vitest";

export interface RecordedCall {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: string | null;
  /** Date.now() when the request went out (fake time in timer tests). */
  at: number;
}

export type Answer =
  | { status?: number; json?: unknown; text?: string; headers?: Record<string, string> }
  | Error
  | ((call: RecordedCall) => Answer | Promise<Answer>);

/**
 * Routes are keyed "METHOD /path". Each holds one answer or a queue of them; the
 * last answer of a queue repeats. A request with no route fails the test.
 */
export function scriptFetch(routes: Record<string, Answer | Answer[]>) {
  const queues = new Map(Object.entries(routes).map(([key, a]) => [key, Array.isArray(a) ? [...a] : [a]]));
  const calls: RecordedCall[] = [];

  async function answer(a: Answer, call: RecordedCall): Promise<Response> {
    if (typeof a === "function") return answer(await a(call), call);
    if (a instanceof Error) throw a;
    const body = a.text ?? (a.json === undefined ? "" : JSON.stringify(a.json));
    return new Response(body, { status: a.status ?? 200, headers: a.headers });
  }

  const fetch = vi.fn(async (input: string | URL | Request, init: RequestInit = {}) => {
    const url = new URL(String(input));
    const method = init.method ?? "GET";
    const headers = Object.fromEntries(new Headers(init.headers).entries());
    const body = typeof init.body === "string" ? init.body : null;
    const call: RecordedCall = { method, path: url.pathname + url.search, headers, body, at: Date.now() };
    calls.push(call);
    const queue = queues.get(`${method} ${url.pathname}`);
    if (!queue) throw new Error(`Unscripted request ${method} ${url.pathname}`);
    const next = queue.length > 1 ? queue.shift()! : queue[0];
    return answer(next, call);
  });

  vi.stubGlobal("fetch", fetch);
  return {
    calls,
    callsTo: (method: string, path: string) => calls.filter((c) => c.method === method && c.path.split("?")[0] === path),
  };
}
