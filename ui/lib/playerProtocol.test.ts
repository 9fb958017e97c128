import { describe, expect, it } from "vitest";
import {
  answerMessage,
  commandMessage,
  eventMessage,
  parseHostMessage,
  parsePageMessage,
  queryMessage,
  readAnswer,
  MAX_QUERY_ID,
} from "./playerProtocol";

const ours = (fields: Record<string, unknown>) => ({ tag: "panelora-player", v: 1, ...fields });

describe("messages from the page, as the host reads them", () => {
  it.each([
    ["mute", commandMessage({ name: "setMuted", muted: true }), { type: "command", command: { name: "setMuted", muted: true } }],
    ["play, no arguments", commandMessage({ name: "play" }), { type: "command", command: { name: "play" } }],
    [
      "a volume above 1 is held to 1",
      ours({ type: "command", command: { name: "setVolume", volume: 7 } }),
      { type: "command", command: { name: "setVolume", volume: 1 } },
    ],
    [
      "a negative volume is held to 0",
      ours({ type: "command", command: { name: "setVolume", volume: -0.5 } }),
      { type: "command", command: { name: "setVolume", volume: 0 } },
    ],
    [
      "arguments nobody asked for are dropped",
      ours({ type: "command", command: { name: "pause", url: "file:///etc/passwd" } }),
      { type: "command", command: { name: "pause" } },
    ],
    ["a question", queryMessage(7, "getMuted"), { type: "query", id: 7, query: "getMuted" }],
  ])("%s", (_, data, expected) => {
    expect(parsePageMessage(data)).toEqual(expected);
  });

  it.each([
    ["not an object", "setMuted"],
    ["null", null],
    ["an array", [ours({ type: "command", command: { name: "play" } })]],
    ["someone else's tag", { tag: "other", v: 1, type: "command", command: { name: "play" } }],
    ["another version", { tag: "panelora-player", v: 2, type: "command", command: { name: "play" } }],
    ["an unknown command", ours({ type: "command", command: { name: "eval", code: "1" } })],
    ["a name from the object prototype", ours({ type: "command", command: { name: "constructor" } })],
    ["a name from the object prototype, as a question", ours({ type: "query", id: 1, query: "__proto__" })],
    ["a missing argument", ours({ type: "command", command: { name: "setMuted" } })],
    ["an argument of the wrong type", ours({ type: "command", command: { name: "setMuted", muted: "false" } })],
    ["a volume that is no number", ours({ type: "command", command: { name: "setVolume", volume: Number.NaN } })],
    ["an infinite volume", ours({ type: "command", command: { name: "setVolume", volume: Infinity } })],
    ["a question without an id", ours({ type: "query", query: "getMuted" })],
    ["a question with a fractional id", ours({ type: "query", id: 1.5, query: "getMuted" })],
    ["a question with an id too large", ours({ type: "query", id: MAX_QUERY_ID + 1, query: "getMuted" })],
    ["a host's message sent the wrong way", eventMessage("ready")],
  ])("refuses %s", (_, data) => {
    expect(parsePageMessage(data)).toBeNull();
  });
});

describe("messages from a host, as the page reads them", () => {
  it.each([
    ["an event", eventMessage("ready"), { type: "event", event: "ready" }],
    ["an answer, its value read later", answerMessage(3, { huge: "x" }), { type: "answer", id: 3, value: { huge: "x" } }],
  ])("%s", (_, data, expected) => {
    expect(parseHostMessage(data)).toEqual(expected);
  });

  it.each([
    ["an event of the embed's own naming", ours({ type: "event", event: "READY" })],
    ["an event nobody knows", ours({ type: "event", event: "grantTokens" })],
    ["an answer without an id", ours({ type: "answer", value: true })],
    ["a command sent the wrong way", commandMessage({ name: "play" })],
  ])("refuses %s", (_, data) => {
    expect(parseHostMessage(data)).toBeNull();
  });

  it.each([
    ["getMuted", true, true],
    ["getMuted", "true", null],
    ["getMuted", null, null],
    ["getVolume", 0.25, 0.25],
    ["getVolume", 1e9, 1],
    ["getVolume", Number.NaN, null],
    ["isPaused", { paused: true }, null],
  ] as const)("reads the answer to %s from %j as %j", (query, value, expected) => {
    expect(readAnswer(query, value)).toBe(expected);
  });
});
