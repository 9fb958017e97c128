import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ACCESS_TOKEN_KEY as ACCESS, REFRESH_TOKEN_KEY as REFRESH, tokenStore } from "../shell/tokenStore";
import type { AuthState } from "./authState";
import { helixFetch, setHelixTokenSource } from "../lib/helix";
import { createSessionApi, REFRESH_RETRY_MS, REVOKE_TIMEOUT_MS, SIGN_IN_EXPIRED, VALIDATION_INTERVAL_MS } from "./sessionApi";
import { installTokenBridge, type BridgeStub } from "./testing/bridgeStub";
import { HOLD, scriptFetch, type Answer } from "../testing/scriptedFetch";

const ALICE = { id: "101", login: "alice", display_name: "Alice", profile_image_url: "https://img/alice.png" };
const BOB = { id: "202", login: "bob", display_name: "Bob", profile_image_url: "https://img/bob.png" };
const CLIENT = "pnlr0demo0client0id00000000000";
const users = (...data: unknown[]): Answer => ({ json: { data } });
/** The OAuth host's answer for a good token of this program. */
const valid = (expires_in = 14_400, client_id = CLIENT): Answer => ({
  json: { client_id, login: "alice", scopes: [], user_id: "101", expires_in },
});
const tokens = (access_token: string, refresh_token?: string): Answer => ({ json: { access_token, refresh_token } });

let bridge: BridgeStub;
let states: AuthState[];
let log: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;
/** How often the session told the page that it ended. */
let sessionsEnded: number;
const onSessionEnded = () => {
  sessionsEnded += 1;
};

async function start(stored: Record<string, string>) {
  bridge = await installTokenBridge(stored);
  states = [];
  return createSessionApi((s) => states.push(s), { onSessionEnded });
}
const lastState = () => states.at(-1);

beforeEach(() => {
  log = vi.spyOn(console, "log").mockImplementation(() => {});
  error = vi.spyOn(console, "error").mockImplementation(() => {});
  sessionsEnded = 0;
});

afterEach(async () => {
  await tokenStore.flush();
  bridge.uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("restoreSession", () => {
  it("signs in from a valid stored token with one validation, one user request and no refresh", async () => {
    const api = await start({ [ACCESS]: "good", [REFRESH]: "r1" });
    const net = scriptFetch({ "GET /oauth2/validate": valid(), "GET /helix/users": users(ALICE, BOB) });

    await api.restoreSession();

    expect(net.calls.map((c) => c.path)).toEqual(["/oauth2/validate", "/helix/users"]);
    expect(net.calls[0].headers).toEqual({ authorization: "OAuth good" });
    expect(net.calls[1].headers).toMatchObject({ authorization: "Bearer good", "client-id": CLIENT });
    expect(states).toEqual([{ isAuthenticated: true, accessToken: "good", user: ALICE }]);
    await tokenStore.flush();
    expect(bridge.commands).toEqual([`set ${ACCESS}`]);
    expect(bridge.stored.get(ACCESS)).toBe("good");
  });

  it("refreshes after a 401, stores the new token before validating it, and signs in as its user", async () => {
    const api = await start({ [ACCESS]: "stale", [REFRESH]: "r1" });
    let storedAtSecondValidation: string | null = null;
    const net = scriptFetch({
      "GET /oauth2/validate": [
        { status: 401, json: { status: 401, message: "invalid access token" } },
        () => {
          storedAtSecondValidation = tokenStore.get(ACCESS);
          return valid();
        },
      ],
      "GET /helix/users": users(BOB),
      "POST /oauth2/token": tokens("fresh", "r2"),
    });

    await api.restoreSession();

    expect(log).toHaveBeenCalledWith("Access token expired, attempting refresh...");
    expect(log).toHaveBeenCalledWith("Token refreshed successfully");
    const refresh = net.callsTo("POST", "/oauth2/token");
    expect(refresh).toHaveLength(1);
    expect(refresh[0].body).toBe("client_id=pnlr0demo0client0id00000000000&grant_type=refresh_token&refresh_token=r1");
    expect(refresh[0].headers["content-type"]).toBe("application/x-www-form-urlencoded");
    expect(refresh[0].headers.authorization).toBeUndefined();
    expect(refresh[0].headers["client-id"]).toBeUndefined();
    expect(storedAtSecondValidation).toBe("fresh");
    expect(lastState()).toEqual({ isAuthenticated: true, accessToken: "fresh", user: BOB });
    await tokenStore.flush();
    expect(Object.fromEntries(bridge.stored)).toEqual({ [ACCESS]: "fresh", [REFRESH]: "r2" });
  });

  it("keeps the previous refresh token when the refresh answer carries none", async () => {
    const api = await start({ [ACCESS]: "stale", [REFRESH]: "r1" });
    scriptFetch({
      "GET /oauth2/validate": [{ status: 401 }, valid()],
      "GET /helix/users": users(ALICE),
      "POST /oauth2/token": tokens("fresh"),
    });
    await api.restoreSession();
    expect(tokenStore.get(REFRESH)).toBe("r1");
    expect(tokenStore.get(ACCESS)).toBe("fresh");
  });

  it.each([
    ["a 401 without a refresh token leaves the old token stored", { [ACCESS]: "stale" }, 1, "stale"],
    ["a refresh token alone is never used", { [REFRESH]: "r1" }, 0, null],
  ])("%s", async (_name, stored, requests, accessAfter) => {
    const api = await start(stored);
    const net = scriptFetch({ "GET /oauth2/validate": { status: 401 } });
    await api.restoreSession();
    expect(net.calls).toHaveLength(requests);
    expect(net.callsTo("POST", "/oauth2/token")).toHaveLength(0);
    expect(states.every((s) => !s.isAuthenticated)).toBe(true);
    expect(tokenStore.get(ACCESS)).toBe(accessAfter);
  });

  it("keeps both tokens through an offline start, so the next start can sign in", async () => {
    const api = await start({ [ACCESS]: "a1", [REFRESH]: "r1" });
    scriptFetch({
      "GET /oauth2/validate": new TypeError("Failed to fetch"),
      "POST /oauth2/token": new TypeError("Failed to fetch"),
    });
    await api.restoreSession();
    expect(error).toHaveBeenCalledWith("Auth error:", expect.any(TypeError));
    expect(error).toHaveBeenCalledWith("Token refresh error:", expect.any(TypeError));
    expect(lastState()?.isAuthenticated).toBe(false);
    await tokenStore.flush();
    expect(Object.fromEntries(bridge.stored)).toEqual({ [ACCESS]: "a1", [REFRESH]: "r1" });
  });
});

describe("validateAccessToken failures", () => {
  // Only Twitch's verdict on the token (a 4xx, or an accepted token with no user)
  // removes it; an outage or a network failure keeps it for the next start.
  // Each case fails one of the two requests; the other one answers as usual.
  it.each([
    ["a server error", "GET /helix/users", { status: 500 } as Answer, "Failed to fetch user info", true],
    ["a network failure", "GET /helix/users", new TypeError("Failed to fetch") as Answer, "Failed to fetch", true],
    ["an unreadable body", "GET /helix/users", { text: "<html>portal</html>" } as Answer, "", true],
    ["a refusal other than 401", "GET /helix/users", { status: 403 } as Answer, "Failed to fetch user info", false],
    ["an answer without a user", "GET /helix/users", users() as Answer, "No user in the user info response", false],
    ["a validation server error", "GET /oauth2/validate", { status: 502 } as Answer, "Failed to validate token", true],
    [
      "a token of another application",
      "GET /oauth2/validate",
      valid(14_400, "someone0elses0client0id0000000") as Answer,
      "another application",
      false,
    ],
    [
      "a rate limit that does not lift",
      "GET /oauth2/validate",
      { status: 429, headers: { "Ratelimit-Reset": "1" } } as Answer,
      "Failed to validate token",
      true,
    ],
  ])("%s logs an auth error, resets emotes and signs out", async (_name, route, answer, message, keepsToken) => {
    const api = await start({ [ACCESS]: "a1" });
    scriptFetch({ "GET /oauth2/validate": valid(), "GET /helix/users": users(ALICE), [route]: answer });

    expect(await api.validateAccessToken("a1")).toBe(false);

    expect(error).toHaveBeenCalledWith("Auth error:", expect.objectContaining({ message: expect.stringContaining(message) }));
    expect(sessionsEnded).toBe(1);
    expect(states).toEqual([{ isAuthenticated: false, accessToken: null, user: null }]);
    expect(tokenStore.get(ACCESS)).toBe(keepsToken ? "a1" : null);
  });

  it("a refusal that arrives after a newer sign-in stored its token leaves that token", async () => {
    const api = await start({ [ACCESS]: "old" });
    scriptFetch({
      "GET /oauth2/validate": valid(),
      "GET /helix/users": () => {
        // The device-code sign-in completes while the old token's check is out.
        tokenStore.set(ACCESS, "new");
        return { status: 403 };
      },
    });
    expect(await api.validateAccessToken("old")).toBe(false);
    expect(tokenStore.get(ACCESS)).toBe("new");
  });

  it.each(["GET /oauth2/validate", "GET /helix/users"])("a 401 from %s changes nothing at all", async (route) => {
    const api = await start({ [ACCESS]: "a1" });
    scriptFetch({ "GET /oauth2/validate": valid(), "GET /helix/users": users(ALICE), [route]: { status: 401 } });
    expect(await api.validateAccessToken("a1")).toBe(false);
    expect(states).toEqual([]);
    expect(error).not.toHaveBeenCalled();
    expect(sessionsEnded).toBe(0);
    expect(tokenStore.get(ACCESS)).toBe("a1");
  });

  it("after a server error a stored refresh token is tried", async () => {
    const api = await start({ [ACCESS]: "a1", [REFRESH]: "r1" });
    const net = scriptFetch({
      "GET /oauth2/validate": valid(),
      "GET /helix/users": [{ status: 503 }, users(ALICE)],
      "POST /oauth2/token": tokens("a2"),
    });
    await api.restoreSession();
    expect(net.callsTo("POST", "/oauth2/token")).toHaveLength(1);
    expect(lastState()).toEqual({ isAuthenticated: true, accessToken: "a2", user: ALICE });
  });
});

describe("refreshAccessToken failures", () => {
  it.each([
    [
      "a refusal removes both tokens",
      { status: 400, json: { message: "Invalid refresh token" } } as Answer,
      "Failed to refresh token",
      false,
    ],
    ["a server error keeps both", { status: 502 } as Answer, "Failed to refresh token", true],
    ["a network failure keeps both", new TypeError("Failed to fetch") as Answer, "Token refresh error:", true],
    ["an answer without a token keeps both", { json: {} } as Answer, "Token refresh error:", true],
  ])("%s", async (_name, answer, line, keeps) => {
    const api = await start({ [ACCESS]: "a1", [REFRESH]: "r1" });
    const net = scriptFetch({ "POST /oauth2/token": answer });

    expect(await api.refreshAccessToken("r1")).toBe(false);

    expect(error.mock.calls[0][0]).toBe(line);
    expect(net.callsTo("GET", "/helix/users")).toHaveLength(0);
    expect(states).toEqual([]);
    await tokenStore.flush();
    if (keeps) expect(bridge.commands).toEqual([]);
    else expect(bridge.commands).toEqual([`remove ${ACCESS}`, `remove ${REFRESH}`]);
  });

  it("a refreshed token that fails validation keeps the new refresh token", async () => {
    const api = await start({ [ACCESS]: "a1", [REFRESH]: "r1" });
    scriptFetch({
      "GET /oauth2/validate": valid(),
      "GET /helix/users": { status: 403 },
      "POST /oauth2/token": tokens("a2", "r2"),
    });
    expect(await api.refreshAccessToken("r1")).toBe(false);
    expect(tokenStore.get(ACCESS)).toBeNull();
    expect(tokenStore.get(REFRESH)).toBe("r2");
  });
});

describe("logout", () => {
  it.each<[string, Answer]>([
    ["Twitch revokes it", { status: 200 }],
    ["Twitch no longer knows it", { status: 400, json: { status: 400, message: "Invalid token" } }],
    ["Twitch fails", { status: 503 }],
    ["the request fails", new TypeError("Failed to fetch")],
    ["Twitch never answers", HOLD],
  ])("signs out at once, removes both tokens in order and revokes the access token: %s", async (_, answer) => {
    const api = await start({ [ACCESS]: "a1", [REFRESH]: "r1" });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const net = scriptFetch({ "POST /oauth2/revoke": answer });
    api.logout();
    expect(states).toEqual([{ isAuthenticated: false, accessToken: null, user: null }]);
    expect(sessionsEnded).toBe(1);
    await tokenStore.flush();
    expect(bridge.commands).toEqual([`remove ${ACCESS}`, `remove ${REFRESH}`]);
    expect(bridge.stored.size).toBe(0);
    expect(net.calls.map((call) => [call.path, call.body])).toEqual([["/oauth2/revoke", `client_id=${CLIENT}&token=a1`]]);
    // Whatever became of it, no line names the token.
    await vi.waitFor(() => expect(net.calls).toHaveLength(1));
    for (const line of [...warn.mock.calls, ...log.mock.calls, ...error.mock.calls])
      expect(JSON.stringify(line)).not.toContain("a1");
  });

  it("gives up on a revocation that hangs, without a timer left behind", async () => {
    vi.useFakeTimers();
    const api = await start({ [ACCESS]: "a1" });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const net = scriptFetch({ "POST /oauth2/revoke": HOLD });
    api.logout();
    expect(lastState()?.isAuthenticated).toBe(false);
    await vi.advanceTimersByTimeAsync(REVOKE_TIMEOUT_MS);
    expect(net.held).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
    vi.useRealTimers();
  });
});

describe("while signed in", () => {
  // A signed-in session with its timers running and registered as the page's token
  // source, as the store sets it up; time is fake from the start.
  async function signedInSession(opts: { expiresIn?: number; stored?: Record<string, string> } = {}) {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    // On a whole second, so that a "Ratelimit-Reset" in whole seconds is exact.
    vi.setSystemTime(new Date("2026-03-01T20:00:00Z"));
    const notices: Array<string | null> = [];
    bridge = await installTokenBridge(opts.stored ?? { [ACCESS]: "a1", [REFRESH]: "r1" });
    states = [];
    const api = createSessionApi((s) => states.push(s), { setNotice: (n) => notices.push(n), onSessionEnded });
    const stop = api.start();
    cleanups.push(stop, setHelixTokenSource(api.tokenSource));
    const validation = scriptFetch({ "GET /oauth2/validate": valid(opts.expiresIn), "GET /helix/users": users(ALICE) });
    await api.restoreSession();
    expect(lastState()).toEqual({ isAuthenticated: true, accessToken: "a1", user: ALICE });
    validation.calls.length = 0;
    return { api, notices, stop };
  }

  /** Helix answers 401 to a1 and OK to any other token. */
  const refusesA1: Answer = (call) => (call.headers.authorization === "Bearer a1" ? { status: 401 } : { json: { data: [] } });
  const cleanups: Array<() => void> = [];

  afterEach(() => {
    for (const cleanup of cleanups.splice(0)) cleanup();
    vi.useRealTimers();
  });

  it("a 401 refreshes once and retries once with the new token; a second 401 is the answer", async () => {
    await signedInSession();
    const net = scriptFetch({
      "GET /helix/search/channels": refusesA1,
      "GET /helix/streams": { status: 401 },
      "POST /oauth2/token": [tokens("a2", "r2"), tokens("a3", "r3")],
    });

    const search = await helixFetch("/helix/search/channels", { query: { query: "x" }, token: "a1" });
    expect(search.status).toBe(200);
    expect(net.callsTo("GET", "/helix/search/channels").map((c) => c.headers.authorization)).toEqual(["Bearer a1", "Bearer a2"]);
    expect(net.callsTo("POST", "/oauth2/token")).toHaveLength(1);
    expect(lastState()).toEqual({ isAuthenticated: true, accessToken: "a2", user: ALICE });
    await tokenStore.flush();
    expect(Object.fromEntries(bridge.stored)).toEqual({ [ACCESS]: "a2", [REFRESH]: "r2" });

    // Refused again after the renewal: one more refresh, one retry, then the 401 stands.
    const streams = await helixFetch("/helix/streams", { query: { user_id: "1" } });
    expect(streams.status).toBe(401);
    expect(net.callsTo("GET", "/helix/streams").map((c) => c.headers.authorization)).toEqual(["Bearer a2", "Bearer a3"]);
    expect(net.callsTo("POST", "/oauth2/token")).toHaveLength(2);
  });

  it("concurrent 401s share one refresh, and a caller still holding the old token needs none", async () => {
    await signedInSession();
    let releaseRefresh!: () => void;
    const net = scriptFetch({
      "GET /helix/streams": refusesA1,
      "GET /helix/channels/followers": refusesA1,
      "POST /helix/chat/messages": refusesA1,
      "POST /oauth2/token": () => new Promise<Answer>((r) => (releaseRefresh = () => r(tokens("a2", "r2")))),
    });

    const answers = Promise.all([
      helixFetch("/helix/streams"),
      helixFetch("/helix/channels/followers", { token: "a1" }),
      helixFetch("/helix/chat/messages", { method: "POST", json: { message: "hi" } }),
    ]);
    await vi.waitFor(() => expect(releaseRefresh).toBeTypeOf("function"));
    await vi.waitFor(() => expect(net.calls.filter((c) => c.path.startsWith("/helix/"))).toHaveLength(3));
    releaseRefresh();
    expect((await answers).map((r) => r.status)).toEqual([200, 200, 200]);
    expect(net.callsTo("POST", "/oauth2/token")).toHaveLength(1);
    expect(net.calls.filter((c) => c.path.startsWith("/helix/")).map((c) => c.headers.authorization)).toEqual([
      "Bearer a1",
      "Bearer a1",
      "Bearer a1",
      "Bearer a2",
      "Bearer a2",
      "Bearer a2",
    ]);

    // A poll that read the token before the refresh meets a 401 and retries with the
    // session's new token, without another refresh.
    expect((await helixFetch("/helix/streams", { token: "a1" })).status).toBe(200);
    expect(net.callsTo("POST", "/oauth2/token")).toHaveLength(1);
  });

  it("refreshes ahead of expiry, and again for each new token", async () => {
    // 100 s tokens: a fifth of the lifetime ahead, so at 80 s.
    await signedInSession({ expiresIn: 100 });
    const net = scriptFetch({
      "POST /oauth2/token": [
        { json: { access_token: "a2", expires_in: 100 } },
        { json: { access_token: "a3", expires_in: 100 } },
      ],
    });

    await vi.advanceTimersByTimeAsync(79_000);
    expect(net.calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(net.callsTo("POST", "/oauth2/token")).toHaveLength(1);
    expect(lastState()?.accessToken).toBe("a2");
    await vi.advanceTimersByTimeAsync(80_000);
    expect(net.callsTo("POST", "/oauth2/token")).toHaveLength(2);
    expect(lastState()?.accessToken).toBe("a3");
    // The refresh answer carried no refresh token: the stored one stays.
    expect(tokenStore.get(REFRESH)).toBe("r1");
  });

  it("validates hourly; a 401 there refreshes, and a refused refresh signs out with one notice", async () => {
    const { notices } = await signedInSession();
    const net = scriptFetch({
      "GET /oauth2/validate": [valid(14_000), { status: 401 }, { status: 401 }],
      "POST /oauth2/token": [tokens("a2", "r2"), { status: 400, json: { status: 400, message: "Invalid refresh token" } }],
    });

    await vi.advanceTimersByTimeAsync(VALIDATION_INTERVAL_MS - 1);
    expect(net.calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(net.calls.map((c) => [c.path, c.headers.authorization])).toEqual([["/oauth2/validate", "OAuth a1"]]);
    expect(lastState()?.accessToken).toBe("a1");

    await vi.advanceTimersByTimeAsync(VALIDATION_INTERVAL_MS);
    expect(net.calls.map((c) => c.path)).toEqual(["/oauth2/validate", "/oauth2/validate", "/oauth2/token"]);
    expect(lastState()).toEqual({ isAuthenticated: true, accessToken: "a2", user: ALICE });

    await vi.advanceTimersByTimeAsync(VALIDATION_INTERVAL_MS);
    expect(net.calls.at(-2)?.headers.authorization).toBe("OAuth a2");
    expect(lastState()).toEqual({ isAuthenticated: false, accessToken: null, user: null });
    expect(notices.filter((n) => n !== null)).toEqual([SIGN_IN_EXPIRED]);
    expect(sessionsEnded).toBe(1);
    await tokenStore.flush();
    expect(bridge.stored.size).toBe(0);

    // Signed out: no timer is left to ask again.
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(3 * VALIDATION_INTERVAL_MS);
    expect(net.calls).toHaveLength(5);
  });

  // A rate limit is no verdict on the token: each place waits until the limit lifts
  // and asks again, and both tokens stay.
  it.each([
    ["hourly validation", "GET /oauth2/validate", VALIDATION_INTERVAL_MS, valid()],
    ["a scheduled refresh", "POST /oauth2/token", 80_000, tokens("a2", "r2")],
    ["a Helix call", "GET /helix/streams", 0, { json: { data: [] } } as Answer],
  ])("429 during %s waits for Ratelimit-Reset, retries and keeps the tokens", async (_name, route, after, success) => {
    await signedInSession({ expiresIn: 100 });
    const resetAt = () => String(Date.now() / 1000 + 5);
    const net = scriptFetch({
      "GET /oauth2/validate": valid(100),
      "POST /oauth2/token": tokens("a2", "r2"),
      [route]: [() => ({ status: 429, headers: { "Ratelimit-Reset": resetAt() } }), success],
    });
    const [method, path] = route.split(" ");
    const helixCall = path.startsWith("/helix/") ? helixFetch(path) : null;
    await vi.advanceTimersByTimeAsync(after);
    expect(net.callsTo(method, path)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(4_000);
    expect(net.callsTo(method, path)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(net.callsTo(method, path)).toHaveLength(2);
    if (helixCall) expect((await helixCall).status).toBe(200);
    expect(lastState()?.isAuthenticated).toBe(true);
    await tokenStore.flush();
    expect(bridge.stored.size).toBe(2);
  });

  it("keeps the tokens when the refresh gets no answer, and tries again", async () => {
    await signedInSession({ expiresIn: 100 });
    const net = scriptFetch({ "POST /oauth2/token": [{ status: 503 }, { status: 429 }, tokens("a2", "r2")] });
    await vi.advanceTimersByTimeAsync(80_000);
    expect(net.calls).toHaveLength(1);
    expect(lastState()?.accessToken).toBe("a1");
    // The retry meets a rate limit without a reset time: a short back-off, then success.
    await vi.advanceTimersByTimeAsync(REFRESH_RETRY_MS);
    expect(net.calls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(net.calls).toHaveLength(3);
    expect(lastState()?.accessToken).toBe("a2");
  });

  it("a logout while a refresh is out does not bring the tokens back", async () => {
    const { api } = await signedInSession();
    let release!: () => void;
    scriptFetch({
      "GET /helix/streams": { status: 401 },
      "POST /oauth2/token": () => new Promise<Answer>((r) => (release = () => r(tokens("a2", "r2")))),
    });
    const call = helixFetch("/helix/streams");
    await vi.waitFor(() => expect(release).toBeTypeOf("function"));
    api.logout();
    release();
    expect((await call).status).toBe(401);
    expect(lastState()?.isAuthenticated).toBe(false);
    // The refresh that came back for a session already gone arms no retry.
    expect(vi.getTimerCount()).toBe(0);
    await tokenStore.flush();
    expect(bridge.stored.size).toBe(0);
  });

  // Each way out of a session clears its refresh and validation timers: nothing is
  // left to renew or check a token that is gone.
  type Session = Awaited<ReturnType<typeof signedInSession>>;
  it.each<[string, { expiresIn?: number; stored?: Record<string, string> }, (session: Session) => unknown]>([
    ["logout", {}, ({ api }) => api.logout()],
    [
      "a refresh Twitch refuses",
      { expiresIn: 100 },
      () => {
        scriptFetch({ "POST /oauth2/token": { status: 400, json: { message: "Invalid refresh token" } } });
        return vi.advanceTimersByTimeAsync(80_000);
      },
    ],
    [
      "a refresh due without a refresh token stored",
      { expiresIn: 100, stored: { [ACCESS]: "a1" } },
      () => vi.advanceTimersByTimeAsync(80_000),
    ],
    [
      "another token failing its validation",
      {},
      ({ api }) => {
        scriptFetch({ "GET /oauth2/validate": valid(), "GET /helix/users": { status: 403 } });
        return api.validateAccessToken("b1");
      },
    ],
    ["the store stopping", {}, ({ stop }) => stop()],
  ])("%s leaves no timer armed", async (_name, opts, leave) => {
    const session = await signedInSession(opts);
    expect(vi.getTimerCount()).toBe(2);
    await leave(session);
    expect(vi.getTimerCount()).toBe(0);
    // Any request from here on would be unscripted and recorded.
    const net = scriptFetch({ "*": { status: 500 } });
    await vi.advanceTimersByTimeAsync(3 * VALIDATION_INTERVAL_MS);
    expect(net.calls).toHaveLength(0);
  });

  it("a new sign-in replaces the session's timers, and a restarted store arms them anew", async () => {
    // The first token would be refreshed at 80 s; the second lives four hours.
    const { api, stop } = await signedInSession({ expiresIn: 100 });
    const net = scriptFetch({ "GET /oauth2/validate": valid(14_400), "GET /helix/users": users(BOB) });
    expect(await api.validateAccessToken("b1")).toBe(true);
    expect(vi.getTimerCount()).toBe(2);
    await vi.advanceTimersByTimeAsync(80_000);
    expect(net.callsTo("POST", "/oauth2/token")).toHaveLength(0);

    // Stopped and started again, as React does with an effect in development.
    stop();
    expect(vi.getTimerCount()).toBe(0);
    cleanups.push(api.start());
    expect(vi.getTimerCount()).toBe(2);
    await vi.advanceTimersByTimeAsync(VALIDATION_INTERVAL_MS);
    expect(net.callsTo("GET", "/oauth2/validate").map((c) => c.headers.authorization)).toEqual(["OAuth b1", "OAuth b1"]);
  });
});
