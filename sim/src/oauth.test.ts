import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Simulator } from "./server";
import { startSimulator } from "./server";
import { DEFAULT_CLIENT_ID } from "./state";
import { controlCall } from "./controlClient";
import { helix, postForm, sleep, startTestSim } from "./testClient";

const DEVICE_GRANT = "urn:ietf:params:oauth:grant-type:device_code";
const SCOPES = "user:read:follows user:read:chat";

let sim: Simulator;
beforeEach(async () => {
  sim = await startTestSim();
});
afterEach(async () => {
  await sim.close();
});

async function requestDeviceCode(s: Simulator = sim) {
  const res = await postForm(s, "/oauth2/device", { client_id: DEFAULT_CLIENT_ID, scopes: SCOPES });
  expect(res.status).toBe(200);
  return res.body as { device_code: string; user_code: string; verification_uri: string; expires_in: number; interval: number };
}

const poll = (deviceCode: string, s: Simulator = sim) =>
  postForm(s, "/oauth2/token", { client_id: DEFAULT_CLIENT_ID, device_code: deviceCode, grant_type: DEVICE_GRANT });

describe("device code grant", () => {
  it("answers pending, slow_down, then tokens once approved, and the code is spent after", async () => {
    await controlCall(sim, "POST", "/control/settings", { deviceCodeInterval: 1 });
    const code = await requestDeviceCode();
    expect(code).toMatchObject({ expires_in: 1800, interval: 1 });
    expect(code.user_code).toMatch(/^[A-Z]{8}$/);
    expect(code.verification_uri).toBe(`${sim.url}/activate?public=true&device-code=${code.user_code}`);

    expect(await poll(code.device_code)).toEqual({ status: 400, body: { status: 400, message: "authorization_pending" } });
    expect(await poll(code.device_code)).toEqual({ status: 400, body: { status: 400, message: "slow_down" } });

    await sleep(1000);
    await controlCall(sim, "POST", "/control/device/approve", { user_code: code.user_code });
    const tokens = await poll(code.device_code);
    expect(tokens.status).toBe(200);
    expect(tokens.body).toMatchObject({ token_type: "bearer", scope: ["user:read:follows", "user:read:chat"] });
    expect(tokens.body.access_token).toMatch(/^[a-z0-9]{30}$/);
    expect(tokens.body.refresh_token).toMatch(/^[a-z0-9]{50}$/);
    expect(tokens.body.expires_in).toBeGreaterThan(0);

    const me = await helix(sim, tokens.body.access_token)("GET", "/helix/users");
    const world = await controlCall(sim, "GET", "/control/world");
    expect(me.body.data[0].id).toBe(world.users[0].id);

    await sleep(1000);
    expect((await poll(code.device_code)).body.message).toBe("invalid device code");
  });

  it.each([
    [
      "denied",
      async (userCode: string) => void (await controlCall(sim, "POST", "/control/device/deny", { user_code: userCode })),
      "access_denied",
    ],
    ["expired", async () => sleep(250), "expired_token"],
  ])("answers a %s code with its message", async (_name, act, message) => {
    await controlCall(sim, "POST", "/control/settings", { deviceCodeExpiresIn: 0.2 });
    const code = await requestDeviceCode();
    await act(code.user_code);
    expect(await poll(code.device_code)).toEqual({ status: 400, body: { status: 400, message } });
  });

  it("signs in the second user when the activation page chooses it", async () => {
    const code = await requestDeviceCode();
    const page = await fetch(code.verification_uri).then((r) => r.text());
    expect(page).toContain(`value="${code.user_code}"`);
    const form = new URLSearchParams({ user_code: code.user_code.toLowerCase(), user: "secondary", action: "authorize" });
    const done = await fetch(`${sim.url}/activate`, {
      method: "POST",
      body: form,
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
    });
    expect(done.status).toBe(200);
    expect(await done.text()).toContain("Success");
    const tokens = await poll(code.device_code);
    const me = await helix(sim, tokens.body.access_token)("GET", "/helix/users");
    expect(me.body.data[0].login).toBe("mossyharbor");
  });

  it("approves by itself after the configured delay", async () => {
    const auto = await startSimulator({ port: 0, autoApproveSeconds: 0.1 });
    try {
      await controlCall(auto, "POST", "/control/settings", { deviceCodeInterval: 1 });
      const code = await requestDeviceCode(auto);
      expect((await poll(code.device_code, auto)).body.message).toBe("authorization_pending");
      await sleep(1000);
      expect((await poll(code.device_code, auto)).status).toBe(200);
    } finally {
      await auto.close();
    }
  });

  it.each([
    [{ scopes: SCOPES }, "missing client id"],
    [{ client_id: "Not-A-Client", scopes: SCOPES }, "invalid client"],
    [{ client_id: DEFAULT_CLIENT_ID, scopes: "user:read:follows user:read:emote" }, "invalid scope requested: 'user:read:emote'"],
  ])("refuses a device request with a bad client or scope (%j)", async (fields, message) => {
    expect(await postForm(sim, "/oauth2/device", fields)).toEqual({ status: 400, body: { status: 400, message } });
  });
});

describe("refresh grant", () => {
  const refresh = (token: string) =>
    postForm(sim, "/oauth2/token", { client_id: DEFAULT_CLIENT_ID, grant_type: "refresh_token", refresh_token: token });

  it("rotates the refresh token and refuses the old or an unknown one", async () => {
    const issued = await controlCall(sim, "POST", "/control/tokens/issue", {});
    const first = await refresh(issued.refresh_token);
    expect(first.status).toBe(200);
    expect(first.body.refresh_token).not.toBe(issued.refresh_token);
    expect(first.body.access_token).not.toBe(issued.access_token);
    expect((await helix(sim, first.body.access_token)("GET", "/helix/users")).status).toBe(200);

    const invalid = { status: 400, body: { status: 400, message: "Invalid refresh token" } };
    expect(await refresh(issued.refresh_token)).toEqual(invalid);
    expect(await refresh("nosuchtoken")).toEqual(invalid);
    expect((await refresh(first.body.refresh_token)).status).toBe(200);
  });

  it("gives a new access token after the old one expired", async () => {
    const issued = await controlCall(sim, "POST", "/control/tokens/issue", {});
    await controlCall(sim, "POST", "/control/tokens/expire", { access_token: issued.access_token });
    expect((await helix(sim, issued.access_token)("GET", "/helix/users")).status).toBe(401);
    const fresh = await refresh(issued.refresh_token);
    expect((await helix(sim, fresh.body.access_token)("GET", "/helix/users")).status).toBe(200);
  });
});

describe("token validation", () => {
  const validate = async (authorization?: string) => {
    const res = await fetch(`${sim.url}/oauth2/validate`, {
      headers: authorization === undefined ? {} : { Authorization: authorization },
    });
    return { status: res.status, body: (await res.json()) as any };
  };
  const invalid = { status: 401, body: { status: 401, message: "invalid access token" } };

  it("answers a live token with its client, user, scopes and remaining lifetime, under either scheme", async () => {
    await controlCall(sim, "POST", "/control/settings", { accessTokenExpiresIn: 120 });
    const issued = await controlCall(sim, "POST", "/control/tokens/issue", { scopes: ["user:read:chat"] });
    const world = await controlCall(sim, "GET", "/control/world");
    for (const scheme of ["OAuth", "Bearer"]) {
      const res = await validate(`${scheme} ${issued.access_token}`);
      expect(res).toEqual({
        status: 200,
        body: {
          client_id: DEFAULT_CLIENT_ID,
          login: world.users[0].login,
          scopes: ["user:read:chat"],
          user_id: world.users[0].id,
          expires_in: expect.any(Number),
        },
      });
      expect(res.body.expires_in).toBeGreaterThanOrEqual(119);
      expect(res.body.expires_in).toBeLessThanOrEqual(120);
    }
    const other = await controlCall(sim, "POST", "/control/tokens/issue", { client_id: "another0client0id0000000000000" });
    expect((await validate(`OAuth ${other.access_token}`)).body.client_id).toBe("another0client0id0000000000000");
  });

  it("refuses a missing, unknown, expired or revoked token", async () => {
    expect(await validate()).toEqual({ status: 401, body: { status: 401, message: "missing authorization token" } });
    expect(await validate("OAuth nosuchtoken")).toEqual(invalid);
    expect(await validate("Basic abc")).toEqual(invalid);

    const expired = await controlCall(sim, "POST", "/control/tokens/issue", {});
    await controlCall(sim, "POST", "/control/tokens/expire", { access_token: expired.access_token });
    expect(await validate(`OAuth ${expired.access_token}`)).toEqual(invalid);

    const revoked = await controlCall(sim, "POST", "/control/tokens/issue", {});
    const kept = await controlCall(sim, "POST", "/control/tokens/issue", {});
    expect(await controlCall(sim, "POST", "/control/tokens/revoke", { access_token: revoked.access_token })).toEqual({
      revoked: 1,
    });
    expect(await validate(`OAuth ${revoked.access_token}`)).toEqual(invalid);
    expect((await validate(`OAuth ${kept.access_token}`)).status).toBe(200);
    // The refresh token of a revoked access token still works, until it is revoked too.
    const refresh = (token: string) =>
      postForm(sim, "/oauth2/token", { client_id: DEFAULT_CLIENT_ID, grant_type: "refresh_token", refresh_token: token });
    expect((await refresh(revoked.refresh_token)).status).toBe(200);
    await controlCall(sim, "POST", "/control/tokens/revoke", { refresh_tokens: true });
    expect((await refresh(kept.refresh_token)).status).toBe(400);
    expect(await validate(`OAuth ${kept.access_token}`)).toEqual(invalid);
  });

  it("answers an injected 429 with the rate-limit headers a client waits on", async () => {
    await controlCall(sim, "POST", "/control/fail", { method: "GET", path: "/oauth2/validate", status: 429 });
    const before = Math.floor(Date.now() / 1000);
    const res = await fetch(`${sim.url}/oauth2/validate`, { headers: { Authorization: "OAuth x" } });
    expect(res.status).toBe(429);
    expect(res.headers.get("Ratelimit-Remaining")).toBe("0");
    const reset = Number(res.headers.get("Ratelimit-Reset"));
    expect(reset).toBeGreaterThan(before);
    expect(reset).toBeLessThanOrEqual(before + 2);
  });
});

describe("token revocation", () => {
  it("revokes a token of the client, and answers Twitch's statuses otherwise", async () => {
    const issued = await controlCall(sim, "POST", "/control/tokens/issue", {});
    // A success has no body; a refusal is JSON.
    const revoke = async (token: string, client_id = DEFAULT_CLIENT_ID) => {
      const res = await fetch(`${sim.url}/oauth2/revoke`, {
        method: "POST",
        headers: { "Content-Type": "application/x-www-form-urlencoded" },
        body: new URLSearchParams({ client_id, token }).toString(),
      });
      const text = await res.text();
      return { status: res.status, body: text === "" ? "" : JSON.parse(text) };
    };
    const cases: [string, () => Promise<any>, number, unknown][] = [
      [
        "another client's token",
        () => revoke(issued.access_token, "another0client0id0000000000000"),
        400,
        { status: 400, message: "Invalid token" },
      ],
      [
        "a client id that is none",
        () => revoke(issued.access_token, "nope"),
        404,
        { status: 404, message: "client does not exist" },
      ],
      ["the token", () => revoke(issued.access_token), 200, ""],
      ["it again", () => revoke(issued.access_token), 400, { status: 400, message: "Invalid token" }],
      ["an unknown token", () => revoke("nosuchtoken"), 400, { status: 400, message: "Invalid token" }],
    ];
    for (const [label, send, status, body] of cases) {
      const res = await send();
      expect({ label, status: res.status, body: res.body }).toEqual({ label, status, body });
    }
    const validate = await fetch(`${sim.url}/oauth2/validate`, { headers: { Authorization: `OAuth ${issued.access_token}` } });
    expect(validate.status).toBe(401);
  });
});
