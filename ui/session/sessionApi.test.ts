import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetEmoteCache } from "../chat/emoteCatalogue";
import { ACCESS_TOKEN_KEY as ACCESS, REFRESH_TOKEN_KEY as REFRESH, tokenStore } from "../shell/tokenStore";
import type { AuthState } from "./authState";
import { createSessionApi } from "./sessionApi";
import { installTokenBridge, type BridgeStub } from "./testing/bridgeStub";
import { scriptFetch, type Answer } from "./testing/scriptedFetch";

vi.mock("../chat/emoteCatalogue", () => ({ resetEmoteCache: vi.fn() }));

const ALICE = { id: "101", login: "alice", display_name: "Alice", profile_image_url: "https://img/alice.png" };
const BOB = { id: "202", login: "bob", display_name: "Bob", profile_image_url: "https://img/bob.png" };
const users = (...data: unknown[]): Answer => ({ json: { data } });
const tokens = (access_token: string, refresh_token?: string): Answer => ({ json: { access_token, refresh_token } });

let bridge: BridgeStub;
let states: AuthState[];
let log: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;

async function start(stored: Record<string, string>) {
  bridge = await installTokenBridge(stored);
  states = [];
  return createSessionApi((s) => states.push(s));
}
const lastState = () => states.at(-1);

beforeEach(() => {
  log = vi.spyOn(console, "log").mockImplementation(() => {});
  error = vi.spyOn(console, "error").mockImplementation(() => {});
  vi.mocked(resetEmoteCache).mockClear();
});

afterEach(async () => {
  await tokenStore.flush();
  bridge.uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("restoreSession", () => {
  it("signs in from a valid stored token with one user request and no OAuth traffic", async () => {
    const api = await start({ [ACCESS]: "good", [REFRESH]: "r1" });
    const net = scriptFetch({ "GET /helix/users": users(ALICE, BOB) });

    await api.restoreSession();

    expect(net.calls).toHaveLength(1);
    expect(net.calls[0].path).toBe("/helix/users");
    expect(net.calls[0].headers).toMatchObject({ authorization: "Bearer good", "client-id": "pnlr0demo0client0id00000000000" });
    expect(states).toEqual([{ isAuthenticated: true, accessToken: "good", user: ALICE }]);
    await tokenStore.flush();
    expect(bridge.commands).toEqual([`set ${ACCESS}`]);
    expect(bridge.stored.get(ACCESS)).toBe("good");
  });

  it("refreshes after a 401, stores the new token before validating it, and signs in as its user", async () => {
    const api = await start({ [ACCESS]: "stale", [REFRESH]: "r1" });
    let storedAtSecondValidation: string | null = null;
    const net = scriptFetch({
      "GET /helix/users": [
        { status: 401, json: { message: "Invalid OAuth token" } },
        () => {
          storedAtSecondValidation = tokenStore.get(ACCESS);
          return users(BOB);
        },
      ],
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
      "GET /helix/users": [{ status: 401 }, users(ALICE)],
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
    const net = scriptFetch({ "GET /helix/users": { status: 401 } });
    await api.restoreSession();
    expect(net.calls).toHaveLength(requests);
    expect(net.callsTo("POST", "/oauth2/token")).toHaveLength(0);
    expect(states.every((s) => !s.isAuthenticated)).toBe(true);
    expect(tokenStore.get(ACCESS)).toBe(accessAfter);
  });

  it("keeps both tokens through an offline start, so the next start can sign in", async () => {
    const api = await start({ [ACCESS]: "a1", [REFRESH]: "r1" });
    scriptFetch({
      "GET /helix/users": new TypeError("Failed to fetch"),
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
  it.each([
    ["a server error", { status: 500 } as Answer, "Failed to fetch user info", true],
    ["a network failure", new TypeError("Failed to fetch") as Answer, "Failed to fetch", true],
    ["an unreadable body", { text: "<html>portal</html>" } as Answer, "", true],
    ["a refusal other than 401", { status: 403 } as Answer, "Failed to fetch user info", false],
    ["an answer without a user", users() as Answer, "No user in the user info response", false],
  ])("%s logs an auth error, resets emotes and signs out", async (_name, answer, message, keepsToken) => {
    const api = await start({ [ACCESS]: "a1" });
    scriptFetch({ "GET /helix/users": answer });

    expect(await api.validateAccessToken("a1")).toBe(false);

    expect(error).toHaveBeenCalledWith("Auth error:", expect.objectContaining({ message: expect.stringContaining(message) }));
    expect(resetEmoteCache).toHaveBeenCalledTimes(1);
    expect(states).toEqual([{ isAuthenticated: false, accessToken: null, user: null }]);
    expect(tokenStore.get(ACCESS)).toBe(keepsToken ? "a1" : null);
  });

  it("a refusal that arrives after a newer sign-in stored its token leaves that token", async () => {
    const api = await start({ [ACCESS]: "old" });
    scriptFetch({
      "GET /helix/users": () => {
        // The device-code sign-in completes while the old token's check is out.
        tokenStore.set(ACCESS, "new");
        return { status: 403 };
      },
    });
    expect(await api.validateAccessToken("old")).toBe(false);
    expect(tokenStore.get(ACCESS)).toBe("new");
  });

  it("a 401 changes nothing at all", async () => {
    const api = await start({ [ACCESS]: "a1" });
    scriptFetch({ "GET /helix/users": { status: 401 } });
    expect(await api.validateAccessToken("a1")).toBe(false);
    expect(states).toEqual([]);
    expect(error).not.toHaveBeenCalled();
    expect(resetEmoteCache).not.toHaveBeenCalled();
    expect(tokenStore.get(ACCESS)).toBe("a1");
  });

  it("after a server error a stored refresh token is tried", async () => {
    const api = await start({ [ACCESS]: "a1", [REFRESH]: "r1" });
    const net = scriptFetch({ "GET /helix/users": [{ status: 503 }, users(ALICE)], "POST /oauth2/token": tokens("a2") });
    await api.restoreSession();
    expect(net.callsTo("POST", "/oauth2/token")).toHaveLength(1);
    expect(lastState()).toEqual({ isAuthenticated: true, accessToken: "a2", user: ALICE });
  });
});

describe("refreshAccessToken failures", () => {
  it.each([
    ["a refusal removes both tokens", { status: 400, json: { message: "Invalid refresh token" } } as Answer, "Failed to refresh token", false],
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
    scriptFetch({ "GET /helix/users": { status: 403 }, "POST /oauth2/token": tokens("a2", "r2") });
    expect(await api.refreshAccessToken("r1")).toBe(false);
    expect(tokenStore.get(ACCESS)).toBeNull();
    expect(tokenStore.get(REFRESH)).toBe("r2");
  });
});

describe("logout", () => {
  it("removes both tokens in order, resets emotes and signs out without a request", async () => {
    const api = await start({ [ACCESS]: "a1", [REFRESH]: "r1" });
    const net = scriptFetch({});
    api.logout();
    expect(states).toEqual([{ isAuthenticated: false, accessToken: null, user: null }]);
    expect(resetEmoteCache).toHaveBeenCalledTimes(1);
    expect(net.calls).toHaveLength(0);
    await tokenStore.flush();
    expect(bridge.commands).toEqual([`remove ${ACCESS}`, `remove ${REFRESH}`]);
    expect(bridge.stored.size).toBe(0);
  });
});
