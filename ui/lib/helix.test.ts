// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { controlCall } from "../../sim/src/controlClient";
import { startSimulator } from "../../sim/src/server";
import { scriptFetch } from "../testing/scriptedFetch";
import { createHelixClient, setHelixTokenSource } from "./helix";
import { RATE_LIMIT_BACKOFF_MS } from "./rateLimit";
import { setTwitchClientId, twitchClientId } from "./settings";

describe("the Helix caller", () => {
  const buildId = twitchClientId;
  afterEach(() => {
    setTwitchClientId(buildId);
    vi.unstubAllGlobals();
  });

  it("sends the client ID in effect when each request is made, not when the caller was made", async () => {
    const net = scriptFetch({ "GET /helix/users": { json: { data: [] } } });
    const unregister = setHelixTokenSource({ current: () => "tok", renew: async () => null });
    try {
      const helix = createHelixClient();
      await helix("/helix/users");
      setTwitchClientId("usersown0client0id000000000000");
      await helix("/helix/users");
      expect(net.calls.map((c) => c.headers["client-id"])).toEqual([buildId, "usersown0client0id000000000000"]);
      // A caller made with a client ID of its own keeps it.
      await createHelixClient({ clientId: "fixed0client0id000000000000000" })("/helix/users");
      expect(net.calls[2].headers["client-id"]).toBe("fixed0client0id000000000000000");
    } finally {
      unregister();
    }
  });
});

describe("the Helix caller and rate limits", () => {
  it("waits out a 429 whose answer carries no Ratelimit-* headers (as a page may see it), then retries", async () => {
    const sim = await startSimulator({ port: 0, seed: 1 });
    try {
      const { access_token: token } = await controlCall(sim, "POST", "/control/tokens/issue", {});
      await controlCall(sim, "POST", "/control/settings", { rateLimitHeaders: false });
      await controlCall(sim, "POST", "/control/fail", { method: "GET", path: "/helix/users", status: 429, count: 2 });
      const waits: number[] = [];
      const helix = createHelixClient({
        helixUrl: sim.url,
        sleep: async (ms) => void waits.push(ms),
        fetch: (input, init) => fetch(input, init),
      });
      const response = await helix("/helix/users", { token });
      expect(response.status).toBe(200);
      // Without a reset time the wait grows with each 429 in a row.
      expect(waits).toEqual([RATE_LIMIT_BACKOFF_MS, 2 * RATE_LIMIT_BACKOFF_MS]);
      expect((await controlCall<unknown[]>(sim, "GET", "/control/log?path=/helix/users")).length).toBe(3);
    } finally {
      await sim.close();
    }
  });
});
