import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Simulator } from "./server";
import { controlCall } from "./controlClient";
import { startTestSim } from "./testClient";

let sim: Simulator;
beforeEach(async () => {
  sim = await startTestSim();
});
afterEach(async () => {
  await sim.close();
});

async function raw(method: string, path: string, body?: unknown) {
  const res = await fetch(`${sim.url}${path}`, { method, body: body === undefined ? undefined : JSON.stringify(body) });
  return { status: res.status, body: await res.json() };
}

describe("control API", () => {
  it("builds the same world for the same seed and another for another seed", async () => {
    const first = await controlCall(sim, "GET", "/control/world");
    expect(first.users).toHaveLength(2);
    expect(first.channels.length).toBeGreaterThanOrEqual(190);
    expect(first.channels.filter((c: any) => c.followed_by_primary && c.is_live)).toHaveLength(150);

    // Start times follow the clock, so compare everything the seed decides.
    const seeded = (w: any) => [
      w.users.map((u: any) => u.id),
      w.channels.map((c: any) => [c.id, c.login, c.is_live, c.viewer_count, c.title]),
      w.global_emotes,
    ];
    await controlCall(sim, "POST", "/control/reset", { seed: 1 });
    expect(seeded(await controlCall(sim, "GET", "/control/world"))).toEqual(seeded(first));
    await controlCall(sim, "POST", "/control/reset", { seed: 2 });
    expect((await controlCall(sim, "GET", "/control/world")).users[0].id).not.toBe(first.users[0].id);
  });

  it("puts settings back to the defaults on reset", async () => {
    await controlCall(sim, "POST", "/control/settings", { blockUnmute: true, rateLimitPerMinute: 5 });
    await controlCall(sim, "POST", "/control/reset", {});
    expect((await controlCall(sim, "GET", "/control/settings")).settings).toMatchObject({
      blockUnmute: false,
      rateLimitPerMinute: 800,
    });
  });

  it("answers bad calls with a JSON error and a fitting status", async () => {
    const cases: Array<[string, string, unknown, number]> = [
      ["POST", "/control/settings", { noSuchSetting: 1 }, 400],
      ["POST", "/control/settings", { blockUnmute: "yes" }, 400],
      ["POST", "/control/channels/nosuchchannel", { is_live: true }, 404],
      ["POST", "/control/chat/send", { login: "emberfalls" }, 400],
      ["POST", "/control/device/approve", {}, 404],
      ["POST", "/control/eventsub/drop", { code: 1006 }, 400],
      ["POST", "/control/fail", { path: "helix", status: 500 }, 400],
      ["GET", "/control/nothing", undefined, 404],
    ];
    for (const [method, path, body, status] of cases) {
      const res = await raw(method, path, body);
      expect({ path, body, res }).toEqual({ path, body, res: { status, body: { error: expect.any(String) } } });
    }
  });

  it("reaches the shared control client as an answer, an empty answer or a refusal with its status", async () => {
    // The preflight answer has no body at all: the client must not try to parse it.
    expect(await controlCall(sim, "OPTIONS", "/control/log")).toBeNull();
    expect(await controlCall(sim, "DELETE", "/control/log")).toEqual({ ok: true });
    await expect(controlCall(sim, "GET", "/control/nothing")).rejects.toThrow(
      /^GET \/control\/nothing answered 404: .*No control route/,
    );
  });

  it("carries notes between a page and its harness in order, from any index, across resets, and refuses bad ones", async () => {
    expect(await raw("GET", "/control/mailbox/seen")).toEqual({ status: 200, body: { notes: [], next: 0 } });
    expect((await raw("POST", "/control/mailbox/seen", { value: { fresh: [["a", "1"]] } })).body).toEqual({ next: 1 });
    await controlCall(sim, "POST", "/control/mailbox/seen", { value: { fresh: [] } });
    await controlCall(sim, "POST", "/control/mailbox/phase", { value: "running" });
    await controlCall(sim, "POST", "/control/reset", {});
    expect(await controlCall(sim, "GET", "/control/mailbox/seen?from=1")).toEqual({ notes: [{ fresh: [] }], next: 2 });
    expect(await controlCall(sim, "GET", "/control/mailbox/phase")).toEqual({ notes: ["running"], next: 1 });
    expect(await controlCall(sim, "GET", "/control/mailbox/seen?from=5")).toEqual({ notes: [], next: 2 });

    const refused: Array<[string, string, unknown]> = [
      ["POST", "/control/mailbox/seen", { other: 1 }],
      ["GET", "/control/mailbox/seen?from=-1", undefined],
      ["GET", "/control/mailbox/seen?from=x", undefined],
      ["POST", "/control/mailbox/Not_A_Name", { value: 1 }],
      ["DELETE", "/control/mailbox/seen", undefined],
    ];
    for (const [method, path, body] of refused) {
      const answer = await raw(method, path, body);
      expect([400, 404], `${method} ${path}`).toContain(answer.status);
      expect(typeof (answer.body as { error?: unknown }).error, `${method} ${path}`).toBe("string");
    }
    for (let i = 0; i < 14; i++) await controlCall(sim, "POST", `/control/mailbox/box-${i}`, { value: i });
    expect((await raw("POST", "/control/mailbox/one-too-many", { value: 0 })).status).toBe(409);
  });

  it("counts the bytes sent on the services' connections, not the answers to control calls, until a reset", async () => {
    expect(await controlCall(sim, "GET", "/control/traffic")).toEqual({ bytes_sent: 0 });
    const picture = async () =>
      (await (await fetch(`${sim.url}/previews-ttv/live_user_emberfalls-640x360.jpg`)).arrayBuffer()).byteLength;
    const body = await picture();
    // The connection stays open (keep-alive) and carries the control calls too.
    const first = (await controlCall(sim, "GET", "/control/traffic")).bytes_sent;
    expect(first).toBeGreaterThan(body);
    expect(first).toBeLessThan(body + 1024);
    expect((await controlCall(sim, "GET", "/control/traffic")).bytes_sent).toBe(first);
    await picture();
    expect((await controlCall(sim, "GET", "/control/traffic")).bytes_sent).toBe(2 * first);

    await controlCall(sim, "POST", "/control/reset", {});
    expect(await controlCall(sim, "GET", "/control/traffic")).toEqual({ bytes_sent: 0 });
  });
});
