// Test helpers for the discovery views: a fetch stand-in whose answers the test
// releases one by one, in any order.
import { vi } from "vitest";

export interface PendingRequest {
  url: URL;
  headers: Record<string, string>;
  respond: (status: number, body: unknown) => Promise<void>;
  fail: (error: unknown) => Promise<void>;
}

export function controlledFetch() {
  const requests: PendingRequest[] = [];
  const fetchMock = vi.fn((input: RequestInfo | URL, init?: RequestInit) => {
    return new Promise<Response>((resolve, reject) => {
      requests.push({
        url: new URL(String(input)),
        headers: Object.fromEntries(new Headers(init?.headers).entries()),
        respond: async (status, body) => {
          resolve(new Response(JSON.stringify(body), { status }));
        },
        fail: async (error) => {
          reject(error);
        },
      });
    });
  });
  vi.stubGlobal("fetch", fetchMock);
  return { requests, fetchMock };
}
