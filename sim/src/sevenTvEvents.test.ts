import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { WebSocket } from "ws";
import type { Simulator } from "./server";
import { controlCall } from "./controlClient";
import { startTestSim } from "./testClient";

let sim: Simulator;
let world: any;
beforeEach(async () => {
  sim = await startTestSim();
  world = await controlCall(sim, "GET", "/control/world");
});
afterEach(async () => {
  await sim.close();
});

/** A client of the EventAPI that keeps every message and its close code. */
async function connect() {
  const ws = new WebSocket(`${sim.url.replace(/^http/, "ws")}/v3`);
  const messages: any[] = [];
  let closed: number | null = null;
  ws.on("message", (data) => messages.push(JSON.parse(String(data))));
  ws.on("close", (code) => (closed = code));
  await new Promise((resolve, reject) => ws.once("open", resolve).once("error", reject));
  const next = async (op: number) => {
    await expect.poll(() => messages.some((m) => m.op === op)).toBe(true);
    return messages.splice(
      messages.findIndex((m) => m.op === op),
      1,
    )[0];
  };
  return { ws, messages, next, closed: () => closed };
}

async function setOf(login: string): Promise<{ id: string; emotes: { id: string; name: string }[] }> {
  const channel = world.channels.find((c: any) => c.login === login);
  const user = (await (await fetch(`${sim.url}/v3/users/twitch/${channel.id}`)).json()) as any;
  return (await (await fetch(`${sim.url}/v3/emote-sets/${user.emote_set_id}`)).json()) as any;
}

describe("7TV EventAPI", () => {
  it("says hello, acknowledges a subscription and sends each change to the set's followers only", async () => {
    const login = world.channels[0].login;
    const set = await setOf(login);
    const a = await connect();
    const b = await connect();
    const hello = await a.next(1);
    expect(hello.d).toMatchObject({ heartbeat_interval: 25000, subscription_limit: expect.any(Number) });
    a.ws.send(JSON.stringify({ op: 35, d: { type: "emote_set.update", condition: { object_id: set.id } } }));
    expect((await a.next(5)).d.command).toBe("SUBSCRIBE");

    const added = await controlCall(sim, "POST", `/control/7tv/${login}/emotes`, { action: "add", name: "FreshFrog" });
    expect(added).toMatchObject({ set_id: set.id, delivered: 1 });
    const dispatch = await a.next(0);
    expect(dispatch.d.type).toBe("emote_set.update");
    expect(dispatch.d.body.id).toBe(set.id);
    const value = dispatch.d.body.pushed[0].value;
    expect(dispatch.d.body.pushed[0].key).toBe("emotes");
    expect(value).toMatchObject({ id: added.emote_id, name: "FreshFrog", data: { host: { files: expect.any(Array) } } });
    // The set answers with it now, and its image is served.
    expect((await setOf(login)).emotes.map((e) => e.name)).toContain("FreshFrog");
    expect((await fetch(`${sim.url}/7tv/emote/${added.emote_id}/1x.webp`)).status).toBe(200);

    await controlCall(sim, "POST", `/control/7tv/${login}/emotes`, { action: "rename", name: "FreshFrog", new_name: "OldFrog" });
    const renamed = (await a.next(0)).d.body.updated[0];
    expect([renamed.old_value.name, renamed.value.name, renamed.value.id]).toEqual(["FreshFrog", "OldFrog", added.emote_id]);
    await controlCall(sim, "POST", `/control/7tv/${login}/emotes`, { action: "remove", name: "OldFrog" });
    expect((await a.next(0)).d.body.pulled[0].old_value.id).toBe(added.emote_id);

    expect(b.messages.filter((m) => m.op === 0)).toEqual([]);
    a.ws.close();
    b.ws.close();
  });

  it.each<[string, unknown, number]>([
    ["not JSON", "{nope", 4002],
    ["an opcode it does not take", { op: 33, d: {} }, 4001],
    ["a subscription without a set", { op: 35, d: { type: "emote_set.update", condition: {} } }, 4002],
    ["an unsubscribe from nothing", { op: 36, d: { type: "emote_set.update", condition: { object_id: "X" } } }, 4010],
  ])("closes the socket on %s", async (_label, message, code) => {
    const client = await connect();
    client.ws.send(typeof message === "string" ? message : JSON.stringify(message));
    await expect.poll(() => client.closed()).toBe(code);
  });

  it("closes a socket that subscribes to a set twice, and refuses changes it cannot make", async () => {
    const login = world.channels[0].login;
    const set = await setOf(login);
    const client = await connect();
    const frame = JSON.stringify({ op: 35, d: { type: "emote_set.update", condition: { object_id: set.id } } });
    client.ws.send(frame);
    client.ws.send(frame);
    await expect.poll(() => client.closed()).toBe(4009);
    const refused = async (body: object) => {
      const res = await fetch(`${sim.url}/control/7tv/${login}/emotes`, { method: "POST", body: JSON.stringify(body) });
      return res.status;
    };
    expect(await refused({ action: "add", name: set.emotes[0]!.name })).toBe(409);
    expect(await refused({ action: "remove", name: "NoSuchEmote" })).toBe(404);
    expect(await refused({ action: "rename", name: set.emotes[0]!.name })).toBe(400);
    expect(await refused({ action: "add", name: "two words" })).toBe(400);
  });
});
