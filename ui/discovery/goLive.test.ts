import { describe, expect, it } from "vitest";
import type { FollowedChannel } from "./followedChannels";
import { RECENT_GO_LIVES, createGoLiveWatch, readGoLiveSettings, wantsNotification } from "./goLive";

const live = (id: string, stream = `s${id}`): FollowedChannel => ({
  id,
  broadcaster_login: `c${id}`,
  display_name: `C${id}`,
  thumbnail_url: "",
  is_live: true,
  game_name: "",
  title: "",
  viewer_count: 1,
  stream_id: stream,
});

describe("go-live watch", () => {
  it.each([
    { name: "the first look tells nothing", looks: [["1", "2"]], told: [[]] },
    { name: "a channel that appears is told once", looks: [["1"], ["1", "2"], ["1", "2"]], told: [[], ["2"], []] },
    {
      name: "offline and back with a new stream: told again",
      looks: [["1"], ["1", "2"], ["1"], ["1", "2:b"]],
      told: [[], ["2"], [], ["2"]],
    },
    {
      name: "a look that missed a live channel (the same stream again): not told twice",
      looks: [["1"], ["1", "2"], ["1"], ["1", "2"]],
      told: [[], ["2"], [], []],
    },
    { name: "several at once", looks: [[], ["1", "2", "3"]], told: [[], ["1", "2", "3"]] },
  ])("$name", ({ looks, told }) => {
    const watch = createGoLiveWatch();
    looks.forEach((look, i) => {
      const channels = look.map((entry) => {
        const [id, stream] = entry.split(":");
        return live(id, stream ?? `s${id}`);
      });
      expect(watch.observe("u1", channels, i).map((g) => g.channel.id)).toEqual(told[i]);
    });
  });

  it("another account's first look tells nothing and starts a fresh list", () => {
    const watch = createGoLiveWatch();
    watch.observe("u1", [], 0);
    watch.observe("u1", [live("1")], 1);
    expect(watch.recent().map((g) => g.channel.id)).toEqual(["1"]);
    expect(watch.observe("u2", [live("1"), live("2")], 2)).toEqual([]);
    expect(watch.recent()).toEqual([]);
  });

  it("keeps the latest go-lives first, up to its length", () => {
    const watch = createGoLiveWatch();
    watch.observe("u1", [], 0);
    const ids = Array.from({ length: RECENT_GO_LIVES + 2 }, (_, i) => String(i));
    ids.forEach((_, i) =>
      watch.observe(
        "u1",
        ids.slice(0, i + 1).map((id) => live(id)),
        i + 1,
      ),
    );
    expect(watch.recent().map((g) => g.channel.id)).toEqual([...ids].reverse().slice(0, RECENT_GO_LIVES));
  });
});

describe("go-live settings", () => {
  const storage = (text: string | null) => ({ getItem: () => text });
  it.each([
    { stored: null, settings: { mode: "all", chosen: [] } },
    { stored: "not json", settings: { mode: "all", chosen: [] } },
    { stored: '{"mode":"off"}', settings: { mode: "off", chosen: [] } },
    { stored: '{"mode":"chosen","chosen":["a_1","B",7,"<x>"]}', settings: { mode: "chosen", chosen: ["a_1"] } },
    { stored: '{"mode":"loud","chosen":"a"}', settings: { mode: "all", chosen: [] } },
  ])("reads $stored", ({ stored, settings }) => {
    expect(readGoLiveSettings(storage(stored))).toEqual(settings);
  });

  it.each([
    { mode: "all", login: "x", wanted: true },
    { mode: "off", login: "x", wanted: false },
    { mode: "chosen", login: "a", wanted: true },
    { mode: "chosen", login: "x", wanted: false },
  ] as const)("$mode tells about $login: $wanted", ({ mode, login, wanted }) => {
    expect(wantsNotification({ mode, chosen: ["a"] }, login)).toBe(wanted);
  });
});
