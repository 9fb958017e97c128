import { describe, expect, it } from "vitest";
import {
  answerMessage,
  commandMessage,
  eventMessage,
  parseHostMessage,
  parsePageMessage,
  playMessage,
  proofMessage,
  proveMessage,
  queryMessage,
  readAnswer,
  MAX_QUERY_ID,
} from "./playerProtocol";

const ours = (fields: Record<string, unknown>) => ({ tag: "panelora-player", v: 2, ...fields });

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
    ["the handshake's request", proveMessage(), { type: "prove" }],
    ["the channel to play", playMessage("beta_2"), { type: "play", channel: "beta_2" }],
  ])("%s", (_, data, expected) => {
    expect(parsePageMessage(data)).toEqual(expected);
  });

  it.each([
    ["not an object", "setMuted"],
    ["null", null],
    ["an array", [ours({ type: "command", command: { name: "play" } })]],
    ["someone else's tag", { tag: "other", v: 1, type: "command", command: { name: "play" } }],
    ["another version", { tag: "panelora-player", v: 1, type: "command", command: { name: "play" } }],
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
    ["a quality that is no group", ours({ type: "command", command: { name: "setQuality", group: "../720p" } })],
    ["a quality of another type", ours({ type: "command", command: { name: "setQuality", group: 720 } })],
    // The channel is held to the one login rule (ui/lib/twitchLogin.ts) here too.
    ["a channel that is no login", playMessage("a/b?c")],
    ["a channel too long for a login", playMessage("a".repeat(26))],
    ["a channel not in a login's form", playMessage("Alpha")],
    ["a channel of another type", ours({ type: "play", channel: ["alpha"] })],
  ])("refuses %s", (_, data) => {
    expect(parsePageMessage(data)).toBeNull();
  });
});

describe("messages from a host, as the page reads them", () => {
  it.each([
    ["an event", eventMessage("ready"), { type: "event", event: "ready" }],
    ["an answer, its value read later", answerMessage(3, { huge: "x" }), { type: "answer", id: 3, value: { huge: "x" } }],
    ["a proof", proofMessage("0123456789abcdef0123456789abcdef"), { type: "proof", proof: "0123456789abcdef0123456789abcdef" }],
  ])("%s", (_, data, expected) => {
    expect(parseHostMessage(data)).toEqual(expected);
  });

  it.each([
    ["an event of the embed's own naming", ours({ type: "event", event: "READY" })],
    ["an event nobody knows", ours({ type: "event", event: "grantTokens" })],
    ["an answer without an id", ours({ type: "answer", value: true })],
    ["a command sent the wrong way", commandMessage({ name: "play" })],
    ["a proof that is no proof", proofMessage("0123456789ABCDEF0123456789ABCDEF")],
    ["a proof too short", proofMessage("0123")],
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

describe("the player's answers about video, read as outside input", () => {
  it("keeps the quality list's readable entries, bounded, and drops the rest", () => {
    const answer = [
      { name: "Auto", group: "auto", width: 0, height: 0, framerate: 0 },
      { name: "1080p60 (source)", group: "chunked", width: 1920, height: 1080, framerate: 60, codecs: "avc1" },
      { name: "x".repeat(500), group: "720p30", width: -5, height: 720, framerate: "30" },
      { name: "no group" },
      { name: "bad group", group: "720p<script>" },
      null,
      "160p30",
    ];
    expect(readAnswer("getQualities", answer)).toEqual([
      { name: "Auto", group: "auto", width: 0, height: 0, framerate: 0 },
      { name: "1080p60 (source)", group: "chunked", width: 1920, height: 1080, framerate: 60 },
      { name: "x".repeat(64), group: "720p30", width: 0, height: 720, framerate: 0 },
    ]);
    expect(
      readAnswer(
        "getQualities",
        Array.from({ length: 1000 }, () => answer[1]),
      ),
    ).toHaveLength(32);
    expect(readAnswer("getQualities", { length: 1 })).toBeNull();
  });

  it.each([
    [
      "the embed's names",
      {
        videoResolution: "1280x720",
        fps: 30,
        playbackRate: 3000,
        bufferSize: 1.5,
        hlsLatencyBroadcaster: 2.25,
        skippedFrames: 4,
        backendVersion: "x",
      },
      { resolution: "1280x720", fps: 30, bitrateKbps: 3000, bufferSeconds: 1.5, latencySeconds: 2.25, droppedFrames: 4 },
    ],
    [
      "fields of the wrong kind as unknown",
      { videoResolution: "<b>huge</b>", fps: -1, playbackRate: "3000", bufferSize: Infinity, skippedFrames: null },
      { resolution: null, fps: null, bitrateKbps: null, bufferSeconds: null, latencySeconds: null, droppedFrames: null },
    ],
  ])("reads playback statistics: %s", (_, answer, expected) => {
    expect(readAnswer("getPlaybackStats", answer)).toEqual(expected);
  });

  it.each([
    ["getQuality", "720p60", "720p60"],
    ["getQuality", "720P60 ", null],
    ["getPlaybackStats", [1, 2], null],
    ["getCurrentTime", 12.5, 12.5],
    ["getCurrentTime", -3, null],
  ] as const)("reads the answer to %s from %j as %j", (query, value, expected) => {
    expect(readAnswer(query, value)).toEqual(expected);
  });
});
