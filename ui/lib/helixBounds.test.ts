// Kept apart from helix.test.ts: those tests run a simulator in this process, whose
// own timers would be counted here as left behind.
import { afterEach, describe, expect, it, vi } from "vitest";
import { createHelixClient, HelixTimeoutError, HelixTooLargeError } from "./helix";

describe("the Helix caller's time limit and size bound", () => {
  const encoder = new TextEncoder();
  /** A body that sends `chunks` and then, unless `end`, never finishes. */
  function body(chunks: string[], end: boolean): ReadableStream<Uint8Array> {
    return new ReadableStream({
      start(controller) {
        for (const chunk of chunks) controller.enqueue(encoder.encode(chunk));
        if (end) controller.close();
      },
    });
  }
  const never = (_url: RequestInfo | URL, init?: RequestInit) =>
    new Promise<Response>((_resolve, reject) => {
      init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
    });

  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    ["a whole answer in time", () => Promise.resolve(new Response(body(['{"data":', "[1,2]}"], true))), { data: [1, 2] }],
    ["no answer at all", never, HelixTimeoutError],
    ["headers, then a body that never ends", () => Promise.resolve(new Response(body(['{"data":['], false))), HelixTimeoutError],
    [
      "a declared length over the bound",
      () => Promise.resolve(new Response(body(["{}"], true), { headers: { "Content-Length": String(64 * 1024) } })),
      HelixTooLargeError,
    ],
    [
      "an undeclared body that grows past the bound",
      () => Promise.resolve(new Response(body(["x".repeat(600), "x".repeat(600)], false))),
      HelixTooLargeError,
    ],
    ["an empty 204", () => Promise.resolve(new Response(null, { status: 204 })), null],
  ] as const)("%s", async (_name, answer, expected) => {
    vi.useFakeTimers();
    const helix = createHelixClient({
      fetch: answer as typeof fetch,
      helixUrl: "http://helix.test",
      timeoutMs: 1000,
      maxBytes: 1024,
    });
    const outcome = helix("/helix/streams", { token: "t" }).then(
      async (response) => (response.status === 204 ? null : await response.json()),
      (failure: unknown) => failure,
    );
    await vi.advanceTimersByTimeAsync(1000);
    const result = await outcome;
    if (typeof expected === "function") {
      expect(result).toBeInstanceOf(expected);
      expect((result as Error).message).toMatch(
        expected === HelixTimeoutError ? /did not answer \/helix\/streams within 1 s/ : /more than 1 KiB/,
      );
    } else {
      expect(result).toEqual(expected);
    }
    // Nothing of the request is left to fire later.
    expect(vi.getTimerCount()).toBe(0);
  });
});
