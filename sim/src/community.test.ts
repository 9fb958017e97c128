import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { generateChat } from "./chat";
import { NO_COMMUNITY_LOGIN } from "./communityWorld";
import { createRng } from "./rng";
import type { Simulator } from "./server";
import { controlCall } from "./controlClient";
import { helix, startTestSim, TestSocket } from "./testClient";
import { buildWorld } from "./world";

let sim: Simulator;
let world: any;
beforeEach(async () => {
  sim = await startTestSim();
  world = await controlCall(sim, "GET", "/control/world");
});
afterEach(async () => {
  await sim.close();
});

async function get(path: string): Promise<{ status: number; body: any }> {
  const res = await fetch(`${sim.url}${path}`);
  return { status: res.status, body: await res.json() };
}

/** The bytes of an image path: its status, and for a PNG its size and whether it is animated. */
async function image(url: string): Promise<{ status: number; width?: number; height?: number; animated?: boolean }> {
  const res = await fetch(url);
  const bytes = Buffer.from(await res.arrayBuffer());
  if (res.status !== 200) return { status: res.status };
  expect(bytes.subarray(1, 4).toString("latin1")).toBe("PNG");
  return {
    status: 200,
    width: bytes.readUInt32BE(16),
    height: bytes.readUInt32BE(20),
    animated: bytes.includes(Buffer.from("acTL")),
  };
}

const channelByLogin = (login: string) => world.channels.find((c: any) => c.login === login);

describe("7TV", () => {
  it("answers the global set with both zero-width flags, unlisted and disallowed emotes, and images on its host", async () => {
    const global = await get("/v3/emote-sets/global");
    expect(global.status).toBe(200);
    const byName = (name: string) => global.body.emotes.find((e: any) => e.name === name);
    expect(global.body.emotes.map((e: any) => e.name)).toEqual(
      expect.arrayContaining(["ChillFrog", "HeadBop", "SnowFall", "PartyHat"]),
    );
    // One zero-width emote says so in its set entry, the other in the emote's own flags.
    expect([byName("SnowFall").flags & 1, byName("SnowFall").data.flags & 256]).toEqual([1, 0]);
    expect([byName("PartyHat").flags & 1, byName("PartyHat").data.flags & 256]).toEqual([0, 256]);
    expect(byName("ChillFrog")).toMatchObject({ flags: 0, data: { flags: 0, listed: true, state: ["LISTED"] } });
    expect(byName("QuietGem").data).toMatchObject({ listed: false, state: [] });
    expect(byName("NotForTwitch").data.flags & (1 << 24)).not.toBe(0);

    const snow = byName("SnowFall");
    expect(snow.data.animated).toBe(true);
    expect(snow.data.host.url).toMatch(/^\/\/127\.0\.0\.1:\d+\/7tv\/emote\//);
    expect(snow.data.host.files.map((f: any) => f.name)).toEqual(expect.arrayContaining(["1x.webp", "2x.webp"]));
    const base = `http:${snow.data.host.url}`;
    expect(await image(`${base}/1x.webp`)).toEqual({ status: 200, width: 32, height: 32, animated: true });
    expect(await image(`${base}/2x.webp`)).toMatchObject({ width: 64 });
    expect(await image(`http:${byName("WideWave").data.host.url}/1x.webp`)).toMatchObject({ width: 64, height: 32 });
    expect((await image(`${base.replace(/emote\/.*/, "emote/nosuch")}/1x.webp`)).status).toBe(404);
  });

  it("names a channel's set only by id, and answers that set at its own path", async () => {
    const channel = world.channels[0];
    const user = await get(`/v3/users/twitch/${channel.id}`);
    expect(user.status).toBe(200);
    expect(user.body.emote_set).toBeNull();
    expect(user.body.emote_set_id).toMatch(/^01[0-9A-HJKMNP-TV-Z]{24}$/);

    const set = await get(`/v3/emote-sets/${user.body.emote_set_id}`);
    expect(set.status).toBe(200);
    expect(set.body.id).toBe(user.body.emote_set_id);
    expect(set.body.owner.username).toBe(channel.login);
    const names = set.body.emotes.map((e: any) => e.name);
    expect(names).toEqual(expect.arrayContaining(["emberVibe", "ChillFrog", "emberSecret"]));
    expect(set.body.emotes.find((e: any) => e.name === "emberSecret").data.listed).toBe(false);

    const missing = await get("/v3/emote-sets/01HNOSUCHSETXXXXXXXXXXXXXX");
    expect(missing).toMatchObject({ status: 404, body: { error: "emote set not found" } });
  });
});

describe("BetterTTV and FrankerFaceZ", () => {
  it("answer globals, a channel's sets, and images at their own paths", async () => {
    const bttvGlobal = await get("/3/cached/emotes/global");
    // The overlay emotes are plain entries: BetterTTV's clients know them by name.
    expect(bttvGlobal.body.map((e: any) => e.code)).toEqual(
      expect.arrayContaining(["ShrugBro", "SpinCat", "SoSnowy", "cvHazmat"]),
    );
    expect(bttvGlobal.body.every((e: any) => e.modifier === false)).toBe(true);
    const spin = bttvGlobal.body.find((e: any) => e.code === "SpinCat");
    expect(spin).toMatchObject({ imageType: "gif", animated: true });
    expect(await image(`${sim.url}/emote/${spin.id}/1x`)).toEqual({ status: 200, width: 28, height: 28, animated: true });
    // The still variant exists for animated emotes only.
    expect(await image(`${sim.url}/emote/${spin.id}/static/2x.webp`)).toEqual({
      status: 200,
      width: 56,
      height: 56,
      animated: false,
    });
    const shrug = bttvGlobal.body.find((e: any) => e.code === "ShrugBro");
    expect((await image(`${sim.url}/emote/${shrug.id}/static/1x.webp`)).status).toBe(404);

    const channel = world.channels[0];
    const bttvUser = await get(`/3/cached/users/twitch/${channel.id}`);
    expect(bttvUser.body.channelEmotes.length).toBeGreaterThan(0);
    expect(bttvUser.body.sharedEmotes[0].user.providerId).toEqual(expect.any(String));

    const ffzGlobal = await get("/v1/set/global");
    const defaults = ffzGlobal.body.default_sets.map(String);
    const defaultNames = defaults.flatMap((id: string) => ffzGlobal.body.sets[id].emoticons.map((e: any) => e.name));
    expect(defaultNames).toContain("LurkBear");
    expect(defaultNames).not.toContain("NotDefault");
    const emoticon = (name: string) =>
      defaults.flatMap((id: string) => ffzGlobal.body.sets[id].emoticons).find((e: any) => e.name === name);
    expect(emoticon("ffzCap")).toMatchObject({ modifier: true, modifier_flags: 0 });
    expect(emoticon("ffzFlip").modifier).toBe(true);
    expect(emoticon("ffzFlip").modifier_flags & 1).toBe(1);
    expect(emoticon("LurkBear")).toMatchObject({ modifier: false, modifier_flags: 0 });
    expect(Object.keys(ffzGlobal.body.sets).length).toBeGreaterThan(defaults.length);
    const bounce = ffzGlobal.body.sets[defaults[0]].emoticons.find((e: any) => e.name === "BounceBall");
    expect(await image(bounce.animated["1"])).toMatchObject({ status: 200, animated: true });
    expect(await image(bounce.urls["2"])).toMatchObject({ width: 56, animated: false });

    const room = await get(`/v1/room/id/${channel.id}`);
    expect(room.body.sets[String(room.body.room.set)].emoticons.length).toBeGreaterThan(0);
  });
});

describe("a channel without community emotes", () => {
  it("is unknown to all three services, as is a generated channel", async () => {
    for (const channel of [channelByLogin(NO_COMMUNITY_LOGIN), world.channels[world.channels.length - 1]]) {
      const answers = await Promise.all([
        get(`/v3/users/twitch/${channel.id}`),
        get(`/3/cached/users/twitch/${channel.id}`),
        get(`/v1/room/id/${channel.id}`),
      ]);
      expect(answers.map((a) => a.status)).toEqual([404, 404, 404]);
    }
  });
});

describe("chat badges", () => {
  it("answers global and channel sets behind Helix's checks, with images on the CDN", async () => {
    const token = (await controlCall(sim, "POST", "/control/tokens/issue", {})).access_token;
    const call = helix(sim, token);
    const global = await call("GET", "/helix/chat/badges/global");
    expect(global.status).toBe(200);
    const moderator = global.body.data.find((s: any) => s.set_id === "moderator");
    expect(moderator.versions[0]).toMatchObject({ id: "1", title: "Moderator" });
    expect(await image(moderator.versions[0].image_url_1x)).toMatchObject({ status: 200, width: 18 });
    expect(await image(moderator.versions[0].image_url_2x)).toMatchObject({ width: 36 });

    const channel = await call("GET", `/helix/chat/badges?broadcaster_id=${world.channels[0].id}`);
    expect(channel.body.data.find((s: any) => s.set_id === "subscriber").versions.length).toBeGreaterThan(1);
    expect((await call("GET", "/helix/chat/badges")).status).toBe(400);
    expect((await fetch(`${sim.url}/helix/chat/badges/global`)).status).toBe(401);
  });
});

describe("chat", () => {
  it("generates messages with community emotes, zero-width ones after an emote, and replies", () => {
    const w = buildWorld(1);
    const rng = createRng(7);
    const recent: { event: any }[] = [];
    const texts: string[] = [];
    let replies = 0;
    for (let i = 0; i < 2000; i++) {
      const event = generateChat(w, w.channels[0]!, rng, recent);
      texts.push(event.message.text);
      if (event.reply) replies++;
    }
    const words = texts.flatMap((t) => t.split(" "));
    const share = (name: string) => words.filter((w) => w === name).length;
    expect(share("ChillFrog") + share("SpinCat") + share("LurkBear")).toBeGreaterThan(20);
    expect(texts.some((t) => / SnowFall| PartyHat/.test(t))).toBe(true);
    expect(replies).toBeGreaterThan(40);
  });

  it("sends a control message with badges as a reply to an earlier one", async () => {
    const token = await controlCall(sim, "POST", "/control/tokens/issue", {});
    const channel = world.channels[0];
    const socket = new TestSocket(`${sim.url.replace("http", "ws")}/ws`);
    const sessionId = await socket.welcome();
    const call = helix(sim, token.access_token);
    const subscribed = await call("POST", "/helix/eventsub/subscriptions", {
      type: "channel.chat.message",
      version: "1",
      condition: { broadcaster_user_id: channel.id, user_id: token.user_id },
      transport: { method: "websocket", session_id: sessionId },
    });
    expect(subscribed.status).toBe(202);
    const first = await controlCall(sim, "POST", "/control/chat/send", { login: channel.login, text: "first words" });
    await controlCall(sim, "POST", "/control/chat/send", {
      login: channel.login,
      text: "an answer",
      chatter: world.chatters[1].login,
      badges: [{ set_id: "moderator", id: "1" }],
      reply_to: first.message_id,
    });
    const answer = (await socket.waitFor((f) => f.payload.event?.message?.text?.endsWith("an answer"))).payload.event;
    expect(answer.badges).toEqual([{ set_id: "moderator", id: "1", info: "" }]);
    expect(answer.reply).toMatchObject({ parent_message_id: first.message_id, parent_message_body: "first words" });
    expect(answer.message.text).toBe(`@${world.chatters[0].login} an answer`);
    await expect(
      controlCall(sim, "POST", "/control/chat/send", { login: channel.login, text: "x", reply_to: "nosuch" }),
    ).rejects.toThrow(/404/);
    socket.close();
  });
});

describe("recent messages", () => {
  it("answers a channel's messages as IRC lines, moderated ones marked or left out, and refuses a name that is none", async () => {
    const world = await controlCall(sim, "POST", "/control/reset", {}).then(() => controlCall(sim, "GET", "/control/world"));
    const channel = world.channels[0];
    await controlCall(sim, "POST", "/control/chat/rate", { perSecond: 0 });
    // A name of word characters, so that it can stand in a pattern as it is.
    const emote = world.global_emotes.find((e: { name: string }) => /^\w+$/.test(e.name));
    const first = await controlCall(sim, "POST", "/control/chat/send", { login: channel.login, text: `first ${emote.name}` });
    const gone = await controlCall(sim, "POST", "/control/chat/send", { login: channel.login, text: "second" });
    await controlCall(sim, "POST", "/control/chat/send", { login: channel.login, text: "third; with\\ marks" });
    await controlCall(sim, "POST", "/control/chat/delete", { login: channel.login, message_id: gone.message_id });
    const history = async (query: string) =>
      (await fetch(`${sim.url}/api/v2/recent-messages/${channel.login}${query}`)).json() as Promise<any>;

    const all = await history("?limit=100");
    expect(all.error).toBeNull();
    expect(all.messages).toHaveLength(3);
    expect(all.messages[0]).toMatch(
      new RegExp(
        `^@rm-received-ts=\\d+;historical=1;.*;id=${first.message_id};room-id=${channel.id};.* PRIVMSG #${channel.login} :first ${emote.name}$`,
      ),
    );
    expect(all.messages[0]).toContain(`;emotes=${emote.id}:6-${5 + emote.name.length};`);
    expect(all.messages[1]).toMatch(/^@rm-deleted=1;/);
    expect(all.messages[2]).toMatch(/ :third; with\\ marks$/);
    const kept = await history("?limit=100&hideModeratedMessages=true");
    expect(
      kept.messages.map((line: string) => line.slice(line.indexOf(`#${channel.login} :`) + channel.login.length + 3)),
    ).toEqual([`first ${emote.name}`, "third; with\\ marks"]);
    expect((await history("?limit=1")).messages).toHaveLength(1);

    const refused = await fetch(`${sim.url}/api/v2/recent-messages/no%20such`);
    expect(refused.status).toBe(400);
    expect(await refused.json()).toEqual({ status: 400, statusMessage: "Bad Request", error: "Invalid channel name format" });
  });
});
