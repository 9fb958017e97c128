import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cdnUrl } from "../../lib/settings";

const auth = vi.hoisted(() => ({ accessToken: "tok" as string | null, user: { id: "u1" } as { id: string } | null }));
vi.mock("../../session/AuthProvider", () => ({ useAuth: () => auth }));

import { MAX_USER_EMOTE_PAGES, emoteFallbackUrl, loadEmoteCatalogue, peekEmoteCache, resetEmoteCache } from "./emoteCatalogue";
import { useTwitchEmotes } from "./useTwitchEmotes";

type Answer = { status: number; body?: unknown };

/** A Helix stand-in answering by path; every call is recorded. */
function fakeHelix(answers: Record<string, Answer>) {
  const calls: string[] = [];
  const fetchFn = vi.fn(async (input: RequestInfo | URL) => {
    const url = new URL(String(input));
    calls.push(url.pathname + url.search);
    const answer = answers[url.pathname] ?? { status: 404, body: { message: "not found" } };
    const text = answer.body === undefined ? "" : JSON.stringify(answer.body);
    return new Response(text, { status: answer.status });
  });
  return { fetch: fetchFn as unknown as typeof fetch, calls, helixUrl: "http://helix.test" };
}

const img = (n: string) => ({ url_1x: `http://img/${n}` });

const fullAnswers: Record<string, Answer> = {
  "/helix/chat/emotes/global": {
    status: 200,
    body: {
      data: [
        { id: "g1", name: "Glob", images: img("g1") },
        { id: "g2", name: "NoImage", images: {} },
      ],
    },
  },
  "/helix/chat/emotes": { status: 200, body: { data: [{ id: "c1", name: "Mine", images: {} }] } },
  "/helix/chat/emotes/user": {
    status: 200,
    body: {
      data: [
        { id: "o1", name: "Odd", emote_type: "smilies", format: ["animated", "static"] },
        { id: "t1", name: "Tw", emote_type: "twitch", images: img("t1") },
        { id: "b1", name: "Bit", emote_type: "bitstier", images: img("b1") },
        { id: "s1", name: "Sub", emote_type: "subscriptions", images: img("s1") },
        { name: "NoId", emote_type: "follower" },
        { id: "h1", name: "Hype", emote_type: "hypetrain", images: img("h1") },
        { id: "f1", name: "Fol", emote_type: "follower", format: [] },
      ],
    },
  },
};

beforeEach(() => {
  resetEmoteCache();
  auth.accessToken = "tok";
  auth.user = { id: "u1" };
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("loadEmoteCatalogue", () => {
  it("orders categories, maps emote types and fills missing images", async () => {
    const helix = fakeHelix(fullAnswers);
    const categories = await loadEmoteCatalogue("tok", "u1", helix);

    expect(helix.calls).toEqual([
      "/helix/chat/emotes/global",
      "/helix/chat/emotes?broadcaster_id=u1",
      "/helix/chat/emotes/user?user_id=u1",
    ]);
    expect(categories.map((c) => [c.name, c.emotes.map((e) => e.id)])).toEqual([
      ["Global", ["g1"]],
      ["My Channel", ["c1"]],
      ["Subscriptions", ["s1"]],
      ["Follower", ["f1"]],
      ["Hype Train", ["h1"]],
      ["Bits", ["b1"]],
      ["Twitch", ["t1"]],
      ["Other", ["o1"]],
    ]);
    const url = (id: string) => categories.flatMap((c) => c.emotes).find((e) => e.id === id)?.url;
    expect(url("c1")).toBe(`${cdnUrl}/emoticons/v2/c1/static/dark/1.0`);
    expect(url("o1")).toBe(`${cdnUrl}/emoticons/v2/o1/animated/dark/1.0`);
    expect(url("f1")).toBe(`${cdnUrl}/emoticons/v2/f1/static/dark/1.0`);
    expect(console.log).toHaveBeenCalledWith("Skipping emote with missing data:", "NoId");
    expect(peekEmoteCache()).toEqual({ categories, userId: "u1", broadcasterId: null });
    expect(console.log).toHaveBeenCalledWith("useTwitchEmotes - cached", 8, "categories for user", "u1");
  });

  it.each([
    ["global", "/helix/chat/emotes/global"],
    ["user", "/helix/chat/emotes/user"],
  ])("empties everything when the %s answer has no data", async (_label, path) => {
    const helix = fakeHelix({ ...fullAnswers, [path]: { status: 200, body: { total: 0 } } });
    expect(await loadEmoteCatalogue("tok", "u1", helix)).toEqual([]);
    expect(peekEmoteCache().categories).toBeNull();
    expect(console.error).toHaveBeenCalledWith("Failed to fetch emotes:", expect.any(Error));
  });

  it("goes on past refused requests and treats a refused own-channel request as no error", async () => {
    const helix = fakeHelix({
      ...fullAnswers,
      "/helix/chat/emotes/global": { status: 500, body: { message: "boom" } },
      "/helix/chat/emotes": { status: 403, body: { message: "no" } },
    });
    const categories = await loadEmoteCatalogue("tok", "u1", helix);
    expect(categories[0].name).toBe("Subscriptions");
    expect(console.error).toHaveBeenCalledWith("Failed to fetch global emotes:", 500, '{"message":"boom"}');
    expect(console.log).toHaveBeenCalledWith("No channel emotes (not a broadcaster or no emotes):", 403);
    expect(console.error).toHaveBeenCalledTimes(1);
  });

  it("caches nothing when nothing was found", async () => {
    const helix = fakeHelix({
      "/helix/chat/emotes/global": { status: 200, body: { data: [] } },
      "/helix/chat/emotes/user": { status: 200, body: { data: [] } },
    });
    expect(await loadEmoteCatalogue("tok", "u1", helix)).toEqual([]);
    expect(peekEmoteCache().categories).toBeNull();
    expect(console.log).toHaveBeenCalledWith("useTwitchEmotes - no categories to cache");
  });
});

describe("the user's emotes, page by page", () => {
  /** Helix's user emotes as pages: each answer names the next by its cursor. */
  function pagedHelix(pages: Array<{ status?: number; body: unknown }>) {
    const calls: string[] = [];
    const fetchFn = vi.fn(async (input: RequestInfo | URL) => {
      const url = new URL(String(input));
      calls.push(url.pathname + url.search);
      if (url.pathname !== "/helix/chat/emotes/user") return new Response(JSON.stringify({ data: [] }), { status: 200 });
      const after = url.searchParams.get("after");
      const page = pages[after === null ? 0 : Number(after.slice(1))] ?? { status: 500, body: {} };
      return new Response(JSON.stringify(page.body), { status: page.status ?? 200 });
    });
    return { fetch: fetchFn as unknown as typeof fetch, calls, helixUrl: "http://helix.test" };
  }
  const entry = (id: string, emote_type = "subscriptions") => ({ id, name: `E${id}`, emote_type, images: img(id) });
  const page = (ids: string[], next: string | null) => ({
    body: { data: ids.map((id) => entry(id)), pagination: next ? { cursor: next } : {} },
  });
  const names = (categories: { emotes: { id: string }[] }[]) => categories.flatMap((c) => c.emotes.map((e) => e.id));

  it.each<[string, Array<{ status?: number; body: unknown }>, string[]]>([
    ["every page is read", [page(["1", "2"], "p1"), page(["3"], "p2"), page(["4"], null)], ["1", "2", "3", "4"]],
    // A cursor that comes round again would never end.
    ["a cursor seen before ends the list", [page(["1"], "p1"), page(["2"], "p1")], ["1", "2"]],
    ["overlapping pages list an emote once", [page(["1", "2"], "p1"), page(["2", "3"], null)], ["1", "2", "3"]],
    ["a refused later page keeps what was read", [page(["1"], "p1"), { status: 500, body: {} }], ["1"]],
    ["a later page without data ends the list", [page(["1"], "p1"), { body: { pagination: {} } }], ["1"]],
    ["an oversized cursor is not followed", [page(["1"], `p${"9".repeat(2000)}`)], ["1"]],
  ])("%s", async (_, pages, ids) => {
    const helix = pagedHelix(pages);
    expect(names(await loadEmoteCatalogue("tok", "u1", helix))).toEqual(ids);
  });

  it("stops after its page limit, and asks with the picker's channel for its follower emotes", async () => {
    const endless = Array.from({ length: MAX_USER_EMOTE_PAGES + 5 }, (_, i) => page([String(i)], `p${i + 1}`));
    const helix = pagedHelix(endless);
    const categories = await loadEmoteCatalogue("tok", "u1", helix, "chan9");
    expect(names(categories)).toHaveLength(MAX_USER_EMOTE_PAGES);
    const userCalls = helix.calls.filter((c) => c.startsWith("/helix/chat/emotes/user"));
    expect(userCalls.slice(0, 2)).toEqual([
      "/helix/chat/emotes/user?user_id=u1&broadcaster_id=chan9",
      "/helix/chat/emotes/user?user_id=u1&broadcaster_id=chan9&after=p1",
    ]);
    expect(peekEmoteCache().broadcasterId).toBe("chan9");
  });
});

describe("useTwitchEmotes", () => {
  it("serves a second opening from the cache and refetches for another user", async () => {
    const helix = fakeHelix(fullAnswers);
    const first = renderHook(() => useTwitchEmotes(helix));
    expect(first.result.current.loading).toBe(true);
    await waitFor(() => expect(first.result.current.loading).toBe(false));
    expect(first.result.current.categories).toHaveLength(8);
    first.unmount();
    expect(helix.calls).toHaveLength(3);

    const second = renderHook(() => useTwitchEmotes(helix));
    await waitFor(() => expect(second.result.current.loading).toBe(false));
    expect(second.result.current.categories).toHaveLength(8);
    expect(helix.calls).toHaveLength(3);
    expect(console.log).toHaveBeenCalledWith("useTwitchEmotes - using cached categories:", 8);
    second.unmount();

    auth.user = { id: "u2" };
    const third = renderHook(() => useTwitchEmotes(helix));
    await waitFor(() => expect(third.result.current.loading).toBe(false));
    expect(console.log).toHaveBeenCalledWith("useTwitchEmotes - user changed, clearing cache");
    expect(helix.calls.slice(3)).toEqual([
      "/helix/chat/emotes/global",
      "/helix/chat/emotes?broadcaster_id=u2",
      "/helix/chat/emotes/user?user_id=u2",
    ]);
    expect(peekEmoteCache().userId).toBe("u2");
  });

  it("skips the fetch without credentials and never logs the token", async () => {
    auth.accessToken = null;
    const helix = fakeHelix(fullAnswers);
    const { result } = renderHook(() => useTwitchEmotes(helix));
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.categories).toEqual([]);
    expect(helix.calls).toEqual([]);
    expect(console.log).toHaveBeenCalledWith("useTwitchEmotes - missing credentials, skipping fetch");

    auth.accessToken = "secret-token";
    await act(async () => {
      await loadEmoteCatalogue("secret-token", "u1", fakeHelix(fullAnswers));
    });
    const logged = JSON.stringify(vi.mocked(console.log).mock.calls);
    expect(logged).not.toContain("secret-token");
  });
});

describe("emoteFallbackUrl", () => {
  it.each([
    [["25"], "/emoticons/v2/25/static/dark/1.0"],
    [["25", "animated", "light", "3.0"], "/emoticons/v2/25/animated/light/3.0"],
    [["emotesv2_abc"], "/emoticons/v2/emotesv2_abc/static/dark/1.0"],
    [["../x?y"], "/emoticons/v2/..%2Fx%3Fy/static/dark/1.0"],
  ])("%j -> %s", (args, path) => {
    expect(emoteFallbackUrl(...(args as [string]))).toBe(cdnUrl + path);
  });
});
