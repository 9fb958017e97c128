import { describe, expect, it } from "vitest";
import { readChannel } from "./channelRecord";
import { parsePageMessage, playMessage } from "./playerProtocol";
import { isTwitchLogin, readTwitchLogin } from "./twitchLogin";

// The one login rule, as the shell's command line holds it too
// (tests/cli/command_line_test.cpp, ChannelsByNameOrAddress): each case is what comes
// from outside and the login it names, or null.
const CASES: Array<[string, string | null]> = [
  ["some_name42", "some_name42"],
  ["Some_Name42", "some_name42"],
  ["a", "a"],
  ["abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxy"],
  ["abcdefghijklmnopqrstuvwxyz", null], // 26: longer than any login
  ["a".repeat(64), null],
  ["", null],
  ["some-name", null],
  ["some name", null],
  ["nämé", null],
  ["a/../b", null],
  ["<b>", null],
];

const channel = (broadcaster_login: unknown) => ({
  id: "41",
  broadcaster_login,
  display_name: "Someone",
  thumbnail_url: "",
  is_live: true,
  game_name: "",
  title: "",
});

describe("the login rule, wherever a login comes from outside", () => {
  it.each(CASES)("%j names %j", (text, login) => {
    expect(readTwitchLogin(text)).toBe(login);
    // A saved wall's or a drag's channel record.
    const read = readChannel(channel(text), "the channel");
    expect("value" in read ? read.value.broadcaster_login : null).toBe(login);
    // The channel the page tells its player host, which the page sends as it keeps it.
    const played = parsePageMessage(playMessage(login ?? text));
    expect(played && played.type === "play" ? played.channel : null).toBe(login);
  });

  it("keeps logins in lowercase", () => {
    expect(isTwitchLogin("some_name42")).toBe(true);
    expect(isTwitchLogin("Some_Name42")).toBe(false);
    expect(readTwitchLogin(42)).toBeNull();
  });
});
