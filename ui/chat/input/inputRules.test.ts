import { describe, expect, it } from "vitest";
import { insertEmoteName, modePhrases } from "./inputRules";

describe("insertEmoteName", () => {
  it.each([
    ["", "Kappa", "Kappa "],
    ["hi", "Kappa", "hi Kappa "],
    ["hi ", "Kappa", "hi Kappa "],
    ["Kappa ", "PogChamp", "Kappa PogChamp "],
  ])("%j + %s -> %j", (input, name, expected) => {
    expect(insertEmoteName(input, name)).toBe(expected);
  });
});

describe("modePhrases", () => {
  const off = { slowSeconds: null, followersMinutes: null, subscribersOnly: false, emoteOnly: false };
  it.each([
    [off, []],
    [{ ...off, followersMinutes: 0 }, ["Followers-only chat"]],
    [{ ...off, followersMinutes: 10 }, ["Followers-only chat (followed 10 min)"]],
    [{ ...off, followersMinutes: 90 }, ["Followers-only chat (followed 1 h 30 min)"]],
    [{ ...off, followersMinutes: 1440 }, ["Followers-only chat (followed 1 day)"]],
    [{ ...off, followersMinutes: 10080 }, ["Followers-only chat (followed 7 days)"]],
    [
      { slowSeconds: 30, followersMinutes: null, subscribersOnly: true, emoteOnly: true },
      ["Subscribers-only chat", "Emote-only chat", "Slow mode (30s)"],
    ],
  ])("%j reads %j", (modes, expected) => {
    expect(modePhrases(modes)).toEqual(expected);
  });
});
