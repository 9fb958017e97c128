import { describe, expect, it } from "vitest";
import type { Channel } from "../lib/types";
import { launchNotice, planLaunch, resolveChannels, takeLaunchChannels } from "./launchChannels";

const channel = (id: string, name = `Name${id}`): Channel => ({
  id,
  broadcaster_login: name.toLowerCase(),
  display_name: name,
  thumbnail_url: "",
  is_live: true,
  game_name: "",
  title: "",
});

describe("takeLaunchChannels", () => {
  it.each([
    { name: "logins in order, each once", answer: { channels: ["b", "a", "b"] }, expected: ["b", "a"] },
    { name: "nothing waiting", answer: { channels: [] }, expected: [] },
    {
      name: "anything but a login is dropped",
      answer: { channels: ["ok_1", "Upper", "a b", "", 7, null, "x".repeat(26), "<img>"] },
      expected: ["ok_1"],
    },
    { name: "not the answer's shape", answer: ["a"], expected: [] },
    { name: "no list", answer: { channels: "a" }, expected: [] },
  ])("$name", async ({ answer, expected }) => {
    expect(await takeLaunchChannels(() => Promise.resolve(answer as never))).toEqual(expected);
  });

  it("a page without the shell has nothing to take", async () => {
    expect(await takeLaunchChannels(() => Promise.reject("Command bridge unavailable"))).toEqual([]);
  });
});

describe("resolveChannels", () => {
  const users = [
    { id: "1", login: "alpha", display_name: "Alpha", profile_image_url: "https://img/1.png" },
    { id: "2", login: "beta", display_name: "Beta", profile_image_url: "https://img/2.png" },
  ];
  const streams = [{ user_id: "2", user_login: "beta", type: "live", game_name: "Chess", title: "Openings" }];
  const helix = (usersStatus = 200) => {
    const asked: string[] = [];
    const fetchHelix = (path: string, request?: { query?: [string, string][] | Record<string, string> }) => {
      asked.push(`${path}?${new URLSearchParams(request?.query).toString()}`);
      const body = path === "/helix/users" ? { data: users } : { data: streams };
      return Promise.resolve(new Response(JSON.stringify(body), { status: path === "/helix/users" ? usersStatus : 200 }));
    };
    return { asked, fetchHelix };
  };

  it("keeps the order asked for, with who is live and what they stream, and names the unknown", async () => {
    const { asked, fetchHelix } = helix();
    const resolved = await resolveChannels(["beta", "nobody", "alpha"], fetchHelix);
    expect(resolved.unknown).toEqual(["nobody"]);
    expect(resolved.channels).toEqual([
      {
        id: "2",
        broadcaster_login: "beta",
        display_name: "Beta",
        thumbnail_url: "https://img/2.png",
        is_live: true,
        game_name: "Chess",
        title: "Openings",
      },
      {
        id: "1",
        broadcaster_login: "alpha",
        display_name: "Alpha",
        thumbnail_url: "https://img/1.png",
        is_live: false,
        game_name: "",
        title: "",
      },
    ]);
    expect(asked).toEqual([
      "/helix/users?login=beta&login=nobody&login=alpha",
      "/helix/streams?user_login=beta&user_login=nobody&user_login=alpha&first=100",
    ]);
  });

  it("rejects when Helix refuses, so nothing is added on a guess", async () => {
    await expect(resolveChannels(["alpha"], helix(500).fetchHelix)).rejects.toThrow("Could not look up the channels");
  });
});

describe("planLaunch and what is said", () => {
  const [a, b, c, d] = ["1", "2", "3", "4"].map((id) => channel(id));
  it.each([
    { name: "room for all", onWall: [], free: 9, add: ["1", "2", "3"], full: [], notice: null },
    { name: "one already there is not added again", onWall: ["2"], free: 8, add: ["1", "3"], full: [], notice: null },
    {
      name: "what did not fit is named",
      onWall: ["4"],
      free: 1,
      add: ["1"],
      full: ["Name2", "Name3"],
      notice: "The wall is full; not added: Name2, Name3.",
    },
    {
      name: "a full wall",
      onWall: [],
      free: 0,
      add: [],
      full: ["Name1", "Name2", "Name3"],
      notice: "The wall is full; not added: Name1, Name2, Name3.",
    },
  ])("$name", ({ onWall, free, add, full, notice }) => {
    const plan = planLaunch([a, b, c], new Set(onWall), free);
    expect(plan.add.map((x) => x.id)).toEqual(add);
    expect(plan.full).toEqual(full);
    expect(launchNotice(plan, [])).toBe(notice);
  });

  it("names unknown channels beside what did not fit", () => {
    expect(launchNotice(planLaunch([d], new Set(), 0), ["nobody"])).toBe(
      "The wall is full; not added: Name4. No Twitch channel named nobody.",
    );
  });
});
