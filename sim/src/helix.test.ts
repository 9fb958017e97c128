import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Simulator } from "./server";
import { controlCall } from "./controlClient";
import { helix, startTestSim } from "./testClient";

let sim: Simulator;
let token: string;
let world: any;
let call: ReturnType<typeof helix>;

beforeEach(async () => {
  sim = await startTestSim();
  token = (await controlCall(sim, "POST", "/control/tokens/issue", {})).access_token;
  world = await controlCall(sim, "GET", "/control/world");
  call = helix(sim, token);
});
afterEach(async () => {
  await sim.close();
});

describe("request checks", () => {
  it("answers 401 with the service's error body for each kind of bad credential", async () => {
    const limited = (await controlCall(sim, "POST", "/control/tokens/issue", { scopes: ["user:read:chat"] })).access_token;
    const expired = (await controlCall(sim, "POST", "/control/tokens/issue", {})).access_token;
    await controlCall(sim, "POST", "/control/tokens/expire", { access_token: expired });
    const userId = world.users[0].id;
    const cases: Array<[string, Record<string, string>, string, string]> = [
      ["no token", { "Client-Id": "pnlr0demo0client0id00000000000" }, "/helix/users", "OAuth token is missing"],
      [
        "unknown token",
        { Authorization: "Bearer nosuchtoken", "Client-Id": "pnlr0demo0client0id00000000000" },
        "/helix/users",
        "Invalid OAuth token",
      ],
      [
        "expired token",
        { Authorization: `Bearer ${expired}`, "Client-Id": "pnlr0demo0client0id00000000000" },
        "/helix/users",
        "Invalid OAuth token",
      ],
      [
        "other client",
        { Authorization: `Bearer ${token}`, "Client-Id": "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz" },
        "/helix/users",
        "Client ID and OAuth token do not match",
      ],
      [
        "missing scope",
        { Authorization: `Bearer ${limited}`, "Client-Id": "pnlr0demo0client0id00000000000" },
        `/helix/streams/followed?user_id=${userId}`,
        "Missing scope: user:read:follows",
      ],
    ];
    for (const [name, headers, path, message] of cases) {
      const res = await fetch(`${sim.url}${path}`, { headers });
      expect({ name, status: res.status, body: await res.json() }).toEqual({
        name,
        status: 401,
        body: { error: "Unauthorized", status: 401, message },
      });
    }
  });

  it("counts requests in a rate-limit bucket and answers 429 when it is empty", async () => {
    await controlCall(sim, "POST", "/control/settings", { rateLimitPerMinute: 3 });
    const remaining: string[] = [];
    for (let i = 0; i < 3; i++) {
      const res = await call("GET", "/helix/users");
      expect(res.status).toBe(200);
      expect(res.headers.get("ratelimit-limit")).toBe("3");
      remaining.push(res.headers.get("ratelimit-remaining")!);
    }
    expect(remaining).toEqual(["2", "1", "0"]);
    const refused = await call("GET", "/helix/users");
    expect(refused.status).toBe(429);
    expect(refused.body).toEqual({ error: "Too Many Requests", status: 429, message: "Too Many Requests" });
    expect(Number(refused.headers.get("ratelimit-reset"))).toBeGreaterThan(Date.now() / 1000);
    expect(refused.headers.get("access-control-expose-headers")).toContain("Ratelimit-Remaining");
  });

  it("hides the rate-limit headers when told to, on its own 429s and on injected ones", async () => {
    await controlCall(sim, "POST", "/control/settings", { rateLimitPerMinute: 1, rateLimitHeaders: false });
    const rateHeaders = (headers: Headers) => [...headers.keys()].filter((name) => name.startsWith("ratelimit-"));
    const allowed = await call("GET", "/helix/users");
    const refused = await call("GET", "/helix/users");
    expect([allowed.status, refused.status]).toEqual([200, 429]);
    expect([rateHeaders(allowed.headers), rateHeaders(refused.headers)]).toEqual([[], []]);
    await controlCall(sim, "POST", "/control/settings", { rateLimitPerMinute: 800 });
    await controlCall(sim, "POST", "/control/fail", { method: "GET", path: "/helix/streams", status: 429 });
    const injected = await call("GET", "/helix/streams");
    expect(injected.status).toBe(429);
    expect(rateHeaders(injected.headers)).toEqual([]);
  });

  it("answers CORS preflights and puts CORS headers on answers", async () => {
    const pre = await fetch(`${sim.url}/helix/users`, {
      method: "OPTIONS",
      headers: { Origin: "http://localhost:1420", "Access-Control-Request-Headers": "authorization,client-id" },
    });
    expect(pre.status).toBe(204);
    expect(pre.headers.get("access-control-allow-origin")).toBe("*");
    expect(pre.headers.get("access-control-allow-headers")).toMatch(/Authorization, Client-Id, Content-Type/);
    expect((await call("GET", "/helix/users")).headers.get("access-control-allow-origin")).toBe("*");
  });

  it("answers a chosen status for the next N matching calls, then recovers", async () => {
    await controlCall(sim, "POST", "/control/fail", { method: "GET", path: "/helix/users", status: 500, count: 2 });
    expect((await call("GET", "/helix/users")).body).toEqual({
      error: "Internal Server Error",
      status: 500,
      message: "Internal Server Error",
    });
    expect((await call("GET", "/helix/users")).status).toBe(500);
    expect((await call("GET", "/helix/users")).status).toBe(200);
  });

  it("logs requests without the token value", async () => {
    await call("GET", `/helix/users?id=${world.channels[0].id}&id=${world.channels[1].id}`);
    const log = await controlCall(sim, "GET", "/control/log?path=/helix/users");
    expect(log).toHaveLength(1);
    expect(log[0]).toMatchObject({
      method: "GET",
      path: "/helix/users",
      query: { id: [world.channels[0].id, world.channels[1].id] },
    });
    expect(log[0].headers.authorization).toBe("Bearer ***");
    expect(JSON.stringify(await controlCall(sim, "GET", "/control/log"))).not.toContain(token);
  });
});

describe("read endpoints", () => {
  it("pages the 150 live followed streams as 100 + 50, most watched first", async () => {
    const userId = world.users[0].id;
    const first = await call("GET", `/helix/streams/followed?user_id=${userId}&first=100`);
    expect(first.body.data).toHaveLength(100);
    expect(typeof first.body.pagination.cursor).toBe("string");
    const second = await call("GET", `/helix/streams/followed?user_id=${userId}&first=100&after=${first.body.pagination.cursor}`);
    expect(second.body.data).toHaveLength(50);
    expect(second.body.pagination).toEqual({});

    const all = [...first.body.data, ...second.body.data];
    expect(new Set(all.map((s: any) => s.user_id)).size).toBe(150);
    const counts = all.map((s: any) => s.viewer_count);
    expect(counts).toEqual([...counts].sort((a, b) => b - a));
    expect(Object.keys(all[0]).sort()).toEqual(
      [
        "id",
        "user_id",
        "user_login",
        "user_name",
        "game_id",
        "game_name",
        "type",
        "title",
        "tags",
        "viewer_count",
        "started_at",
        "language",
        "thumbnail_url",
        "tag_ids",
        "is_mature",
      ].sort(),
    );
    expect(all.every((s: any) => s.type === "live")).toBe(true);

    expect((await call("GET", `/helix/streams/followed?user_id=${world.users[1].id}`)).status).toBe(401);
    expect((await call("GET", `/helix/streams/followed?user_id=${userId}&first=101`)).status).toBe(400);
  });

  it("drops a channel from the followed streams when it goes offline", async () => {
    const userId = world.users[0].id;
    const followed = world.channels.find((c: any) => c.followed_by_primary && c.is_live);
    await controlCall(sim, "POST", `/control/channels/${followed.login}`, { is_live: false });
    const pages = await call("GET", `/helix/streams/followed?user_id=${userId}&first=100`);
    const rest = await call("GET", `/helix/streams/followed?user_id=${userId}&first=100&after=${pages.body.pagination.cursor}`);
    expect(pages.body.data.length + rest.body.data.length).toBe(149);
    expect((await call("GET", `/helix/streams?user_id=${followed.id}`)).body.data).toEqual([]);
  });

  it("looks users up by repeated id, leaving out unknown ones", async () => {
    const ids = [world.channels[3].id, "999", world.channels[5].id];
    const res = await call("GET", `/helix/users?${ids.map((id) => `id=${id}`).join("&")}`);
    expect(res.body.data.map((u: any) => u.id)).toEqual([world.channels[3].id, world.channels[5].id]);
    expect(res.body.data[0].profile_image_url).toMatch(/^http:\/\/127\.0\.0\.1:\d+\//);
  });

  it("searches channels with first and live_only", async () => {
    const live = await call("GET", "/helix/search/channels?query=a&first=10&live_only=true");
    expect(live.body.data).toHaveLength(10);
    expect(live.body.data.every((c: any) => c.is_live)).toBe(true);
    const exact = await call("GET", `/helix/search/channels?query=${world.channels[35].login}`);
    expect(exact.body.data[0]).toMatchObject({ broadcaster_login: world.channels[35].login, is_live: false, started_at: "" });
    expect((await call("GET", "/helix/search/channels")).body).toEqual({
      error: "Bad Request",
      status: 400,
      message: 'Missing required parameter "query"',
    });
  });

  it("gives a stream's viewers and start, and a channel's follower total", async () => {
    const channel = world.channels[0];
    const stream = await call("GET", `/helix/streams?user_id=${channel.id}`);
    expect(stream.body.data[0]).toMatchObject({
      user_id: channel.id,
      viewer_count: channel.viewer_count,
      started_at: channel.started_at,
    });
    const followers = await call("GET", `/helix/channels/followers?broadcaster_id=${channel.id}`);
    expect(followers.body).toMatchObject({ data: [], pagination: {} });
    expect(followers.body.total).toBeGreaterThanOrEqual(channel.follower_total);
  });

  it("lists emotes in the service's shapes", async () => {
    const global = await call("GET", "/helix/chat/emotes/global");
    expect(global.body.template).toBe(`${sim.url}/emoticons/v2/{{id}}/{{format}}/{{theme_mode}}/{{scale}}`);
    expect(global.body.data[0]).toEqual({
      id: expect.any(String),
      name: expect.any(String),
      images: {
        url_1x: expect.stringContaining("/1.0"),
        url_2x: expect.stringContaining("/2.0"),
        url_4x: expect.stringContaining("/3.0"),
      },
      format: ["static"],
      scale: ["1.0", "2.0", "3.0"],
      theme_mode: ["light", "dark"],
    });
    const image = await fetch(global.body.data[0].images.url_1x);
    expect(image.headers.get("content-type")).toBe("image/png");

    const own = await call("GET", `/helix/chat/emotes?broadcaster_id=${world.users[0].id}`);
    expect(own.body.data.length).toBeGreaterThan(0);
    expect(own.body.data[0]).toHaveProperty("tier");

    const mine = await call("GET", `/helix/chat/emotes/user?user_id=${world.users[0].id}`);
    const types = new Set(mine.body.data.map((e: any) => e.emote_type));
    expect([...types]).toEqual(expect.arrayContaining(["globals", "subscriptions", "follower", "hypetrain", "bitstier"]));
    // The user emote list carries no images: clients build the address from the template.
    expect(mine.body.data[0]).not.toHaveProperty("images");
    expect(mine.body.data[0]).toHaveProperty("owner_id");
  });
});

describe("the user's emotes, page by page", () => {
  it("answers 100 a page with a cursor while more follow, and with broadcaster_id adds that channel's follower emotes", async () => {
    const userId = world.users[0].id;
    const { total } = await controlCall(sim, "POST", "/control/users/emotes", { count: 250 });
    const walk = async (extra: string) => {
      const ids: string[] = [];
      let after = "";
      for (let page = 0; page < 10; page++) {
        const answer = await call("GET", `/helix/chat/emotes/user?user_id=${userId}${extra}${after}`);
        expect(answer.status).toBe(200);
        expect(answer.body.data.length).toBeLessThanOrEqual(100);
        ids.push(...answer.body.data.map((e: any) => e.id));
        const cursor = answer.body.pagination.cursor;
        if (!cursor) return ids;
        after = `&after=${encodeURIComponent(cursor)}`;
      }
      throw new Error("paging never ended");
    };
    const plain = await walk("");
    expect(plain).toHaveLength(total);
    expect(new Set(plain).size).toBe(total);

    // A channel whose follower emotes the user does not have yet.
    const owned = new Set(plain);
    const channel = world.channels.find((c: any) => c.emotes?.some((e: any) => e.emote_type === "follower" && !owned.has(e.id)));
    if (!channel) throw new Error("no channel with follower emotes the user lacks");
    const followerIds = channel.emotes.filter((e: any) => e.emote_type === "follower").map((e: any) => e.id);
    const withChannel = await walk(`&broadcaster_id=${channel.id}`);
    expect(withChannel).toEqual(expect.arrayContaining([...plain, ...followerIds]));
    expect(new Set(withChannel).size).toBe(withChannel.length);
  });
});
