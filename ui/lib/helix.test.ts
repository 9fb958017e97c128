import { afterEach, describe, expect, it, vi } from "vitest";
import { scriptFetch } from "../testing/scriptedFetch";
import { createHelixClient, setHelixTokenSource } from "./helix";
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
