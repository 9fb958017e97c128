import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { badgeKey } from "./chatBadges";
import { setHelixTokenSource } from "../../lib/helix";
import { ChatDecorations, RELEASE_AFTER_MS, findBadge, type ChannelDecor } from "./chatDecorations";
import { ChatSettingsStore, SETTINGS_KEY, type PreferenceStorage } from "../settings/chatSettings";
import { fetchServiceJson } from "./serviceFetch";
import type { LiveEmoteSets, LiveSetEvent } from "./sevenTvLive";

const HOSTS = {
  helix: "http://helix.test",
  sevenTv: "http://7tv.test",
  bttv: "http://bttv.test",
  bttvCdn: "http://bttvcdn.test",
  ffz: "http://ffz.test",
};

const stv = (name: string, id = `s-${name}`, flags = 0) => ({
  id,
  name,
  flags,
  data: { host: { url: `//img.7tv.test/emote/${id}`, files: [{ name: "1x.webp" }, { name: "2x.webp" }] } },
});
const ffz = (id: number, name: string) => ({ id, name, urls: { "1": `http://img.ffz.test/${id}/1` } });
const badgeSet = (set_id: string, id: string, title: string) => ({
  set_id,
  versions: [{ id, title, image_url_1x: `http://img.twitch.test/${set_id}/${id}/${title}` }],
});

/** Answers by URL, as the three services and Helix would for channel "100" (and 404 for any other). */
function answers(): Record<string, () => Promise<Response> | Response> {
  const json =
    (body: unknown, status = 200) =>
    () =>
      new Response(JSON.stringify(body), { status });
  return {
    "http://7tv.test/v3/emote-sets/global": json({
      emotes: [stv("Frog", "s-global-frog"), stv("Shared"), stv("Giga"), stv("Hat", "s-hat", 1)],
    }),
    // 7TV names the channel's set by id only; the set is a second request.
    "http://7tv.test/v3/users/twitch/100": json({ emote_set_id: "SET100", emote_set: null }),
    "http://7tv.test/v3/emote-sets/SET100": json({ id: "SET100", emotes: [stv("Frog", "s-channel-frog"), stv("Vibe")] }),
    "http://bttv.test/3/cached/emotes/global": json([
      { id: "b-shared", code: "Shared" },
      { id: "b-duo", code: "Duo" },
    ]),
    "http://bttv.test/3/cached/users/twitch/100": json({
      channelEmotes: [{ id: "b-giga", code: "Giga" }],
      sharedEmotes: [{ id: "b-pat", code: "Pat" }],
    }),
    "http://ffz.test/v1/set/global": json({
      default_sets: [3],
      sets: { "3": { emoticons: [ffz(1, "Shared"), ffz(2, "Duo"), ffz(3, "Lurk")] } },
    }),
    "http://ffz.test/v1/room/id/100": json({ room: { set: 9 }, sets: { "9": { emoticons: [ffz(9, "Cozy")] } } }),
    "http://helix.test/helix/chat/badges/global": json({
      data: [badgeSet("moderator", "1", "Moderator"), badgeSet("subscriber", "12", "Subscriber")],
    }),
    "http://helix.test/helix/chat/badges?broadcaster_id=100": json({ data: [badgeSet("subscriber", "12", "1-Year Subscriber")] }),
    "http://helix.test/helix/chat/badges?broadcaster_id=200": json({ data: [] }),
    "http://helix.test/helix/bits/cheermotes?broadcaster_id=100": json({
      data: [
        {
          prefix: "Cheer",
          tiers: [{ min_bits: 100, color: "#9c3ee8", images: { dark: { animated: { "1": "http://img.test/cheer100.gif" } } } }],
        },
      ],
    }),
    "http://helix.test/helix/bits/cheermotes?broadcaster_id=200": json({ data: [] }),
  };
}

function setup(
  options: {
    routes?: Record<string, () => Promise<Response> | Response>;
    storage?: PreferenceStorage | null;
    timeoutMs?: number;
    retryMs?: number;
    liveSets?: LiveEmoteSets;
  } = {},
) {
  const routes = options.routes ?? answers();
  const calls: { url: string; headers: Record<string, string> }[] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    calls.push({ url, headers: Object.fromEntries(new Headers(init?.headers).entries()) });
    const route = routes[url];
    return route ? route() : new Response(JSON.stringify({ message: "Not Found" }), { status: 404 });
  });
  const store = new ChatDecorations({
    fetch: fetchMock as unknown as typeof fetch,
    hosts: HOSTS,
    settings: new ChatSettingsStore(options.storage ?? null),
    clientId: "client",
    timeoutMs: options.timeoutMs,
    // Long enough that no test sees a retry it did not ask for.
    retryMs: options.retryMs ?? 60_000,
    liveSets: options.liveSets,
  });
  return { store, calls, fetchMock };
}

/** Resolves once the store has stopped changing the channel's decor. */
async function settled(store: ChatDecorations, channelId: string): Promise<ChannelDecor> {
  await vi.waitFor(async () => {
    const before = store.getDecor(channelId);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(store.getDecor(channelId)).toBe(before);
  });
  return store.getDecor(channelId);
}

const who = (decor: ChannelDecor, name: string) => {
  const emote = decor.emotes.get(name);
  return emote ? `${emote.service}:${emote.id}` : null;
};

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("ChatDecorations", () => {
  it("loads globals once per page and each channel once, and resolves names: channel first, then 7TV, BetterTTV, FrankerFaceZ", async () => {
    const { store, calls } = setup();
    const changes = vi.fn();
    store.watch("100", "tok", changes);
    store.watch("100", "tok", () => {});
    store.watch("200", "tok", () => {});
    const decor = await settled(store, "100");
    await settled(store, "200");

    const urls = calls.map((c) => c.url).sort();
    expect(urls).toEqual(
      [
        ...Object.keys(answers()),
        "http://7tv.test/v3/users/twitch/200",
        "http://bttv.test/3/cached/users/twitch/200",
        "http://ffz.test/v1/room/id/200",
      ].sort(),
    );
    expect(calls.find((c) => c.url.includes("/helix/"))!.headers).toMatchObject({
      authorization: "Bearer tok",
      "client-id": "client",
    });
    expect(changes).toHaveBeenCalled();

    expect(who(decor, "Frog")).toBe("seventv:s-channel-frog"); // the channel's 7TV set over the 7TV globals
    expect(who(decor, "Giga")).toBe("bttv:b-giga"); // a BetterTTV channel emote over a 7TV global
    expect(who(decor, "Shared")).toBe("seventv:s-Shared"); // globals of all three: 7TV
    expect(who(decor, "Duo")).toBe("bttv:b-duo"); // BetterTTV over FrankerFaceZ
    expect(who(decor, "Cozy")).toBe("ffz:9");
    expect(decor.emotes.get("Hat")?.zeroWidth).toBe(true);
    expect(decor.badges.get(badgeKey("subscriber", "12"))?.title).toBe("1-Year Subscriber");
    expect(decor.badges.get(badgeKey("moderator", "1"))?.title).toBe("Moderator");
    expect(decor.sections.map((s) => [s.service, s.emotes.map((e) => e.name)])).toEqual([
      ["seventv", ["Frog", "Vibe", "Shared", "Giga", "Hat"]],
      ["bttv", ["Giga", "Pat", "Shared", "Duo"]],
      ["ffz", ["Cozy", "Shared", "Duo", "Lurk"]],
    ]);

    // A channel none of the services know (404 from each) has the globals only, and no line was logged.
    const other = store.getDecor("200");
    expect(who(other, "Frog")).toBe("seventv:s-global-frog");
    expect(other.emotes.has("Cozy")).toBe(false);
    expect(warn).not.toHaveBeenCalled();
    expect(store.getDecor("100")).toBe(decor);
  });

  it.each<[string, () => Promise<Response> | Response, string]>([
    ["an error status", () => new Response("<h1>Bad Gateway</h1>", { status: 502 }), "status 502"],
    ["a refused connection", () => Promise.reject(new TypeError("Failed to fetch")), "Failed to fetch"],
    ["an answer that is not JSON", () => new Response("<html>", { status: 200 }), "answer is not JSON"],
  ])(
    "leaves the other services working when one fails with %s, logging one line, and tries again later",
    async (_label, failure, reason) => {
      const routes = answers();
      routes["http://bttv.test/3/cached/emotes/global"] = failure;
      routes["http://bttv.test/3/cached/users/twitch/100"] = failure;
      const { store, calls } = setup({ routes });
      store.watch("100", "tok", () => {});
      const decor = await settled(store, "100");
      expect(who(decor, "Frog")).toBe("seventv:s-channel-frog");
      expect(who(decor, "Duo")).toBe("ffz:2");
      expect(decor.emotes.has("Pat")).toBe(false);
      expect(warn).toHaveBeenCalledTimes(2);
      expect(warn).toHaveBeenCalledWith("Emote service unavailable:", "BetterTTV", "global emotes", reason);
      expect(warn).toHaveBeenCalledWith("Emote service unavailable:", "BetterTTV", "channel 100", reason);

      // The next chat shown for any channel tries the failed loads again, and only those.
      routes["http://bttv.test/3/cached/emotes/global"] = answers()["http://bttv.test/3/cached/emotes/global"]!;
      routes["http://bttv.test/3/cached/users/twitch/100"] = answers()["http://bttv.test/3/cached/users/twitch/100"]!;
      const before = calls.length;
      store.watch("100", "tok", () => {});
      const later = await settled(store, "100");
      expect(
        calls
          .slice(before)
          .map((c) => c.url)
          .sort(),
      ).toEqual(["http://bttv.test/3/cached/emotes/global", "http://bttv.test/3/cached/users/twitch/100"]);
      expect(who(later, "Duo")).toBe("bttv:b-duo");
    },
  );

  it("tries a failed load again by itself, later each time, while its channel is shown", async () => {
    vi.useFakeTimers();
    try {
      const routes = answers();
      let failuresLeft = 2;
      const good = routes["http://ffz.test/v1/room/id/100"]!;
      routes["http://ffz.test/v1/room/id/100"] = () => (failuresLeft-- > 0 ? new Response("", { status: 500 }) : good());
      routes["http://ffz.test/v1/room/id/200"] = () => new Response("", { status: 500 });
      const { store, calls } = setup({ routes, retryMs: 1000 });
      const tries = (id: string) => calls.filter((c) => c.url === `http://ffz.test/v1/room/id/${id}`).length;
      store.watch("100", "tok", () => {});
      const stop = store.watch("200", "tok", () => {});
      await vi.advanceTimersByTimeAsync(0);
      expect(tries("100")).toBe(1);
      await vi.advanceTimersByTimeAsync(999);
      expect(tries("100")).toBe(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(tries("100")).toBe(2);
      // Twice as long the second time.
      await vi.advanceTimersByTimeAsync(1999);
      expect(tries("100")).toBe(2);
      await vi.advanceTimersByTimeAsync(1);
      expect(tries("100")).toBe(3);
      expect(who(store.getDecor("100"), "Cozy")).toBe("ffz:9");
      await vi.advanceTimersByTimeAsync(60_000);
      expect(tries("100")).toBe(3);

      // A channel no longer shown is not tried again.
      stop();
      const before = tries("200");
      await vi.advanceTimersByTimeAsync(60 * 60_000);
      expect(tries("200")).toBe(before);
    } finally {
      vi.useRealTimers();
    }
  });

  it("gives up on a service that does not answer in time", async () => {
    const routes = answers();
    const never = (url: string) => () => new Promise<Response>(() => void url);
    routes["http://ffz.test/v1/set/global"] = never("ffz");
    const { store, fetchMock } = setup({ routes, timeoutMs: 50 });
    // The fake never settles by itself: the store's abort has to end it.
    fetchMock.mockImplementation(async (input: RequestInfo | URL, init?: RequestInit) => {
      const route = routes[String(input)];
      if (String(input) !== "http://ffz.test/v1/set/global") return route ? route() : new Response("{}", { status: 404 });
      return new Promise<Response>((_resolve, reject) =>
        init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))),
      );
    });
    store.watch("100", "tok", () => {});
    await vi.waitFor(() =>
      expect(warn).toHaveBeenCalledWith("Emote service unavailable:", "FrankerFaceZ", "global emotes", "timed out"),
    );
    const decor = await settled(store, "100");
    expect(who(decor, "Cozy")).toBe("ffz:9");
    expect(decor.emotes.has("Lurk")).toBe(false);
  });

  it("loads no badges without a token, and the community emotes all the same", async () => {
    const { store, calls } = setup();
    store.watch("100", null, () => {});
    const decor = await settled(store, "100");
    expect(calls.some((c) => c.url.includes("/helix/"))).toBe(false);
    expect(decor.badges.size).toBe(0);
    expect(decor.emotes.size).toBeGreaterThan(0);
  });

  it("renews an expired token once for the badges, through the page's session, and retries with the new one", async () => {
    const routes = answers();
    const global = routes["http://helix.test/helix/chat/badges/global"];
    const channel = routes["http://helix.test/helix/chat/badges?broadcaster_id=100"];
    const { store, calls } = setup({ routes });
    const refused = () => new Response(JSON.stringify({ status: 401 }), { status: 401 });
    // Helix answers 401 to the old token and the badges to the renewed one.
    routes["http://helix.test/helix/chat/badges/global"] = () =>
      calls.at(-1)?.headers.authorization === "Bearer old" ? refused() : global!();
    routes["http://helix.test/helix/chat/badges?broadcaster_id=100"] = () =>
      calls.at(-1)?.headers.authorization === "Bearer old" ? refused() : channel!();
    const renew = vi.fn(async () => "new");
    const unregister = setHelixTokenSource({ current: () => "new", renew });
    try {
      store.watch("100", "old", () => {});
      const decor = await settled(store, "100");
      expect(decor.badges.get(badgeKey("subscriber", "12"))?.title).toBe("1-Year Subscriber");
      expect(decor.badges.get(badgeKey("moderator", "1"))?.title).toBe("Moderator");
      expect(renew).toHaveBeenCalledWith("old");
      const badgeCalls = calls.filter((c) => c.url.includes("/badges"));
      expect(badgeCalls.map((c) => c.headers.authorization)).toEqual(["Bearer old", "Bearer old", "Bearer new", "Bearer new"]);
    } finally {
      unregister();
    }
  });

  it("follows the settings: a service switched off or on for every chat, 7TV's unlisted emotes when asked for", async () => {
    const saved = new Map<string, string>();
    const storage: PreferenceStorage = { getItem: (k) => saved.get(k) ?? null, setItem: (k, v) => void saved.set(k, v) };
    saved.set(SETTINGS_KEY, JSON.stringify({ services: { bttv: false } }));
    const routes = answers();
    routes["http://7tv.test/v3/emote-sets/global"] = () =>
      new Response(
        JSON.stringify({
          emotes: [stv("Frog", "s-global-frog"), { ...stv("Quiet"), data: { ...stv("Quiet").data, listed: false } }],
        }),
      );
    const settings = new ChatSettingsStore(storage);
    const calls: string[] = [];
    const store = new ChatDecorations({
      fetch: (async (input: RequestInfo | URL) => {
        calls.push(String(input));
        const route = routes[String(input)];
        return route ? route() : new Response("{}", { status: 404 });
      }) as typeof fetch,
      hosts: HOSTS,
      settings,
      retryMs: 60_000,
    });
    store.watch("100", "tok", () => {});
    let decor = await settled(store, "100");
    expect(calls.some((c) => c.startsWith("http://bttv.test"))).toBe(false);
    expect(who(decor, "Duo")).toBe("ffz:2");
    expect(decor.sections.map((s) => s.service)).toEqual(["seventv", "ffz"]);
    expect(decor.emotes.has("Quiet")).toBe(false);

    settings.setService("bttv", true);
    settings.setService("seventv", false);
    decor = await settled(store, "100");
    expect(who(decor, "Duo")).toBe("bttv:b-duo");
    expect(who(decor, "Frog")).toBeNull();
    expect(who(decor, "Shared")).toBe("bttv:b-shared");

    settings.setService("seventv", true);
    settings.update({ showUnlistedSevenTv: true });
    decor = await settled(store, "100");
    expect(who(decor, "Quiet")).toBe("seventv:s-Quiet");
    expect(decor.sections[0]!.emotes.map((e) => e.name)).toContain("Quiet");
    expect(JSON.parse(saved.get(SETTINGS_KEY)!)).toEqual({
      services: { seventv: true, bttv: true, ffz: true },
      showUnlistedSevenTv: true,
      animateEmotes: null,
      showTimestamps: false,
      highlightWords: [],
      inStep: false,
      liveEmoteUpdates: true,
      loadRecentMessages: true,
    });
  });
});

describe("ChatDecorations' loads, service by service", () => {
  type Case = "200" | "404" | "500" | "time-out" | "oversize";
  /** Each load's address for channel "100", and what its answer adds to the decor when it arrives. */
  const loads: [string, string, (decor: ChannelDecor) => string | null, string][] = [
    ["7TV global", "http://7tv.test/v3/emote-sets/global", (d) => who(d, "Hat"), "seventv:s-hat"],
    ["7TV channel", "http://7tv.test/v3/users/twitch/100", (d) => who(d, "Vibe"), "seventv:s-Vibe"],
    ["BetterTTV global", "http://bttv.test/3/cached/emotes/global", (d) => who(d, "Duo"), "bttv:b-duo"],
    ["BetterTTV channel", "http://bttv.test/3/cached/users/twitch/100", (d) => who(d, "Pat"), "bttv:b-pat"],
    ["FrankerFaceZ global", "http://ffz.test/v1/set/global", (d) => who(d, "Lurk"), "ffz:3"],
    ["FrankerFaceZ channel", "http://ffz.test/v1/room/id/100", (d) => who(d, "Cozy"), "ffz:9"],
    [
      "badges global",
      "http://helix.test/helix/chat/badges/global",
      (d) => findBadge(d, "moderator", "1")?.title ?? null,
      "Moderator",
    ],
    [
      "badges channel",
      "http://helix.test/helix/chat/badges?broadcaster_id=100",
      (d) => findBadge(d, "subscriber", "12")?.title ?? null,
      "1-Year Subscriber",
    ],
    [
      "cheermotes",
      "http://helix.test/helix/bits/cheermotes?broadcaster_id=100",
      (d) => d.cheermotes?.get("cheer")?.[0]?.src ?? null,
      "http://img.test/cheer100.gif",
    ],
  ];
  /** What each answer leaves: the decor's part, a line logged, a retry armed. */
  const outcomes: [Case, { shown: boolean; logged: RegExp | null; retries: boolean }][] = [
    ["200", { shown: true, logged: null, retries: false }],
    ["500", { shown: false, logged: /^status 500$/, retries: true }],
    ["time-out", { shown: false, logged: /timed out|did not answer/, retries: true }],
    ["oversize", { shown: false, logged: /too large|more than/, retries: true }],
  ];
  const cases = loads.flatMap(([label, url, probe, expected]) => {
    // A service answers 404 for a channel it holds nothing for: no emotes, and nothing
    // to try again. A 404 for a global set, or from Helix, is a fault like any other.
    const notFound = label.endsWith("channel") && !label.startsWith("badges");
    const rows = outcomes.map(([answer, outcome]) => [label, answer, url, probe, expected, outcome] as const);
    return [
      ...rows,
      [
        label,
        "404" as Case,
        url,
        probe,
        expected,
        { shown: false, logged: notFound ? null : /^status 404$/, retries: !notFound },
      ] as const,
    ];
  });

  it.each(cases)(
    "%s answering %s: its part of the decor, one line, its retry, nothing left after dispose()",
    async (_label, answer, url, probe, expected, outcome) => {
      vi.useFakeTimers();
      try {
        const routes = answers();
        const good = routes[url]!;
        let special = true;
        routes[url] = () => {
          if (!special) return good();
          if (answer === "404") return new Response(JSON.stringify({ error: "Not Found" }), { status: 404 });
          if (answer === "500") return new Response("<h1>Internal Server Error</h1>", { status: 500 });
          if (answer === "oversize") return new Response(JSON.stringify({ data: [], pad: "x".repeat(8192) }), { status: 200 });
          return good();
        };
        const calls: string[] = [];
        const store = new ChatDecorations({
          fetch: ((input: RequestInfo | URL, init?: RequestInit) => {
            calls.push(String(input));
            if (String(input) === url && special && answer === "time-out") {
              // Never answers: only the store's own time limit ends it.
              return new Promise<Response>((_resolve, reject) =>
                init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))),
              );
            }
            const route = routes[String(input)];
            return Promise.resolve(route ? route() : new Response("{}", { status: 404 }));
          }) as typeof fetch,
          hosts: HOSTS,
          settings: new ChatSettingsStore(null),
          clientId: "client",
          timeoutMs: 1_000,
          maxBytes: 4096,
          retryMs: 10_000,
        });
        const tries = () => calls.filter((c) => c === url).length;
        store.watch("100", "tok", () => {});
        await vi.advanceTimersByTimeAsync(1_000);

        expect(probe(store.getDecor("100")) === expected).toBe(outcome.shown);
        if (outcome.logged) expect(warn.mock.calls.map((c) => String(c.at(-1)))).toEqual([expect.stringMatching(outcome.logged)]);
        else expect(warn).not.toHaveBeenCalled();
        expect(store.pendingTimers()).toBe(outcome.retries ? 1 : 0);
        expect(tries()).toBe(1);

        // A retry comes after the first delay, and the service's recovery shows.
        // The delay runs from the failure: at once, or at the time limit for a silent service.
        special = false;
        await vi.advanceTimersByTimeAsync(answer === "time-out" ? 9_999 : 8_999);
        expect(tries()).toBe(1);
        await vi.advanceTimersByTimeAsync(1);
        expect(tries()).toBe(outcome.retries ? 2 : 1);
        expect(probe(store.getDecor("100")) === expected).toBe(outcome.shown || outcome.retries);

        store.dispose();
        expect(store.pendingTimers()).toBe(0);
        expect(vi.getTimerCount()).toBe(0);
      } finally {
        vi.useRealTimers();
      }
    },
  );

  it("waits twice as long after each failure in a row, and dispose() leaves no retry behind", async () => {
    vi.useFakeTimers();
    try {
      const routes = answers();
      routes["http://7tv.test/v3/emote-sets/SET100"] = () => new Response("", { status: 503 });
      const { store, calls } = setup({ routes, retryMs: 1_000 });
      const tries = () => calls.filter((c) => c.url.endsWith("/SET100")).length;
      store.watch("100", "tok", () => {});
      for (const [wait, expected] of [
        [0, 1],
        [1_000, 2],
        [1_999, 2],
        [1, 3],
        [4_000, 4],
      ] as const) {
        await vi.advanceTimersByTimeAsync(wait);
        expect(tries()).toBe(expected);
      }
      // Each retry is the whole load: the user answer, then the set.
      expect(calls.filter((c) => c.url === "http://7tv.test/v3/users/twitch/100")).toHaveLength(4);
      store.dispose();
      expect(vi.getTimerCount()).toBe(0);
      await vi.advanceTimersByTimeAsync(60 * 60_000);
      expect(tries()).toBe(4);
    } finally {
      vi.useRealTimers();
    }
  });

  it("keeps a channel's decor through a quick re-watch (a renewed token), and not past a change or its release", async () => {
    vi.useFakeTimers();
    try {
      const routes = answers();
      let ffzFails = true;
      const ffzChannel = routes["http://ffz.test/v1/room/id/100"]!;
      routes["http://ffz.test/v1/room/id/100"] = () => (ffzFails ? new Response("", { status: 500 }) : ffzChannel());
      const { store } = setup({ routes });
      let stop = store.watch("100", "tok", () => {});
      await vi.advanceTimersByTimeAsync(0);
      const first = store.getDecor("100");
      // The same view, watching again with its renewed token: the very same decor.
      stop();
      stop = store.watch("100", "tok2", () => {});
      expect(store.getDecor("100")).toBe(first);
      // A load that lands while no one watches still reaches the next watcher.
      await vi.advanceTimersByTimeAsync(0);
      stop();
      ffzFails = false;
      store.watch("100", "tok3", () => {})();
      await vi.advanceTimersByTimeAsync(0);
      stop = store.watch("100", "tok3", () => {});
      const loaded = store.getDecor("100");
      expect(loaded).not.toBe(first);
      expect(who(loaded, "Cozy")).toBe("ffz:9");
      stop();
      await vi.advanceTimersByTimeAsync(RELEASE_AFTER_MS);
      expect(store.getDecor("100")).not.toBe(loaded);
      store.dispose();
    } finally {
      vi.useRealTimers();
    }
  });

  it("frees a channel's loads a while after its last chat goes, and loads them again when it is shown anew", async () => {
    vi.useFakeTimers();
    try {
      const routes = answers();
      routes["http://ffz.test/v1/room/id/100"] = () => new Response("", { status: 500 });
      const { store, calls } = setup({ routes, retryMs: 600_000 });
      const tries = (url: string) => calls.filter((c) => c.url === url).length;
      const stop = store.watch("100", "tok", () => {});
      await vi.advanceTimersByTimeAsync(0);
      expect(who(store.getDecor("100"), "Vibe")).toBe("seventv:s-Vibe");
      stop();

      // Shown again within the minute: nothing is loaded again.
      await vi.advanceTimersByTimeAsync(RELEASE_AFTER_MS - 1);
      const again = store.watch("100", "tok", () => {});
      await vi.advanceTimersByTimeAsync(0);
      expect(tries("http://7tv.test/v3/users/twitch/100")).toBe(1);
      again();

      await vi.advanceTimersByTimeAsync(RELEASE_AFTER_MS);
      // Freed: the failed load's retry went with it, and the globals stay.
      expect(store.pendingTimers()).toBe(0);
      expect(who(store.getDecor("100"), "Vibe")).toBeNull();
      expect(who(store.getDecor("100"), "Lurk")).toBe("ffz:3");
      store.watch("100", "tok", () => {});
      await vi.advanceTimersByTimeAsync(0);
      expect(tries("http://7tv.test/v3/users/twitch/100")).toBe(2);
      expect(tries("http://7tv.test/v3/emote-sets/global")).toBe(1);
      expect(who(store.getDecor("100"), "Vibe")).toBe("seventv:s-Vibe");
      store.dispose();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("fetchServiceJson", () => {
  it("refuses an answer larger than its bound, declared or not", async () => {
    const big = JSON.stringify({ data: "x".repeat(2000) });
    const declared = vi.fn(async () => new Response(big, { headers: { "Content-Length": String(big.length) } }));
    expect(await fetchServiceJson("http://x.test/", { fetch: declared as unknown as typeof fetch, maxBytes: 1000 })).toEqual({
      ok: false,
      status: 200,
      reason: "answer too large",
    });
    const streamed = vi.fn(
      async () =>
        new Response(
          new ReadableStream<Uint8Array>({
            start(controller) {
              for (let i = 0; i < 5; i++) controller.enqueue(new TextEncoder().encode("x".repeat(400)));
              controller.close();
            },
          }),
        ),
    );
    expect(
      await fetchServiceJson("http://x.test/", { fetch: streamed as unknown as typeof fetch, maxBytes: 1000 }),
    ).toMatchObject({
      ok: false,
      reason: "answer too large",
    });
    const small = vi.fn(async () => new Response(JSON.stringify({ a: 1 })));
    expect(await fetchServiceJson("http://x.test/", { fetch: small as unknown as typeof fetch, maxBytes: 1000 })).toEqual({
      ok: true,
      status: 200,
      body: { a: 1 },
    });
  });
});

describe("ChatDecorations and 7TV's live changes", () => {
  /** Stands in for the EventAPI client: who follows which set, and a way to send them events. */
  function fakeLive() {
    const followers = new Map<string, Set<(event: LiveSetEvent) => void>>();
    const live: LiveEmoteSets = {
      watch(setId, onEvent) {
        const set = followers.get(setId) ?? new Set();
        followers.set(setId, set);
        set.add(onEvent);
        return () => void set.delete(onEvent);
      },
    };
    const send = (setId: string, event: LiveSetEvent) => {
      for (const listener of followers.get(setId) ?? []) listener(event);
    };
    const following = () => [...followers].filter(([, set]) => set.size > 0).map(([id]) => id);
    return { live, send, following };
  }
  const emoteOf = (id: string, name: string) => ({
    service: "seventv" as const,
    id,
    name,
    src: `http://img/${id}`,
    zeroWidth: false,
  });

  it("follows the channel's set once loaded, applies added, renamed and removed emotes, and stops with the channel", async () => {
    vi.useFakeTimers();
    try {
      const { live, send, following } = fakeLive();
      const { store } = setup({ liveSets: live });
      const changed = vi.fn();
      const stop = store.watch("100", "tok", changed);
      await vi.advanceTimersByTimeAsync(0);
      expect(following()).toEqual(["SET100"]);
      expect(who(store.getDecor("100"), "Vibe")).toBe("seventv:s-Vibe");

      const before = store.getDecor("100");
      changed.mockClear();
      send("SET100", {
        kind: "changes",
        changes: [
          { op: "add", emote: emoteOf("s-new", "Fresh") },
          { op: "rename", id: "s-Vibe", emote: emoteOf("s-Vibe", "VibeTwo") },
          { op: "remove", id: "s-channel-frog" },
        ],
      });
      const after = store.getDecor("100");
      expect(changed).toHaveBeenCalled();
      expect(after).not.toBe(before);
      expect(who(after, "Fresh")).toBe("seventv:s-new");
      expect(who(after, "VibeTwo")).toBe("seventv:s-Vibe");
      expect(who(after, "Vibe")).toBeNull();
      // The channel's Frog went: the global one of that name shows again.
      expect(who(after, "Frog")).toBe("seventv:s-global-frog");
      expect(after.sections[0]!.emotes.map((e) => e.name)).toContain("Fresh");

      stop();
      await vi.advanceTimersByTimeAsync(RELEASE_AFTER_MS);
      expect(following()).toEqual([]);
      store.dispose();
    } finally {
      vi.useRealTimers();
    }
  });

  it("loads the set again when changes were missed, keeping the old emotes drawn meanwhile", async () => {
    vi.useFakeTimers();
    try {
      const { live, send } = fakeLive();
      const routes = answers();
      let version = 1;
      routes["http://7tv.test/v3/emote-sets/SET100"] = () =>
        new Response(JSON.stringify({ id: "SET100", emotes: [stv(version === 1 ? "Vibe" : "Later")] }));
      const { store, calls } = setup({ routes, liveSets: live });
      store.watch("100", "tok", () => {});
      await vi.advanceTimersByTimeAsync(0);
      version = 2;
      send("SET100", { kind: "reload" });
      expect(who(store.getDecor("100"), "Vibe")).toBe("seventv:s-Vibe");
      await vi.advanceTimersByTimeAsync(0);
      expect(who(store.getDecor("100"), "Later")).toBe("seventv:s-Later");
      expect(who(store.getDecor("100"), "Vibe")).toBeNull();
      expect(calls.filter((c) => c.url === "http://7tv.test/v3/emote-sets/SET100")).toHaveLength(2);
      store.dispose();
    } finally {
      vi.useRealTimers();
    }
  });
});
