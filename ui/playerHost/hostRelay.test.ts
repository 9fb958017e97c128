import { afterEach, describe, expect, it, vi } from "vitest";
import { commandMessage, parseHostMessage, playMessage, proveMessage, queryMessage } from "../lib/playerProtocol";
import type { EmbedPlayer, TwitchPlayerConstructor } from "./embedScript";
import { HostRelay } from "./hostRelay";

const APP = "http://localhost:1420";

function fakePlayer(overrides: Partial<EmbedPlayer> = {}) {
  const listeners = new Map<string, () => void>();
  const player: EmbedPlayer = {
    setMuted: vi.fn(),
    getMuted: () => true,
    setVolume: vi.fn(),
    getVolume: () => 0.5,
    play: vi.fn(),
    pause: vi.fn(),
    isPaused: () => false,
    setQuality: vi.fn(),
    getQuality: () => "auto",
    getQualities: () => [],
    getPlaybackStats: () => ({}),
    getCurrentTime: () => 0,
    addEventListener: (name, callback) => listeners.set(name, callback),
    ...overrides,
  };
  return { player, listeners };
}

// The embed publishes its event names as constants on the constructor.
const Player = { READY: "video.ready" } as unknown as TwitchPlayerConstructor;

const PROOF = "0123456789abcdef0123456789abcdef";

function setup(overrides: Partial<EmbedPlayer> = {}, proof: string | null = PROOF) {
  const posted: unknown[] = [];
  const parent = {
    postMessage: vi.fn((message: unknown, origin: string) => {
      posted.push({ message: parseHostMessage(message), origin });
    }),
  };
  const onPlay = vi.fn();
  const relay = new HostRelay(parent, APP, proof, onPlay);
  const { player, listeners } = fakePlayer(overrides);
  const fromApp = (data: unknown) => relay.receive({ origin: APP, source: parent, data });
  return { relay, parent, player, listeners, posted, fromApp, onPlay };
}

describe("HostRelay", () => {
  afterEach(() => vi.restoreAllMocks());

  it("passes the app's commands to the player and answers its questions", () => {
    const { relay, player, posted, fromApp } = setup();
    relay.attach(player, Player);
    fromApp(commandMessage({ name: "setMuted", muted: false }));
    fromApp(commandMessage({ name: "setVolume", volume: 0.3 }));
    fromApp(commandMessage({ name: "pause" }));
    fromApp(queryMessage(4, "getVolume"));
    expect(player.setMuted).toHaveBeenCalledWith(false);
    expect(player.setVolume).toHaveBeenCalledWith(0.3);
    expect(player.pause).toHaveBeenCalledTimes(1);
    expect(posted).toEqual([{ message: { type: "answer", id: 4, value: 0.5 }, origin: APP }]);
  });

  it("proves itself to the app page when asked, and starts the channel it names once", () => {
    const { relay, parent, posted, fromApp, onPlay } = setup();
    // Asked by anyone but the app page as its parent, it says nothing.
    relay.receive({ origin: "http://localhost:1421", source: parent, data: proveMessage() });
    relay.receive({ origin: APP, source: {}, data: proveMessage() });
    relay.receive({ origin: APP, source: {}, data: playMessage("mallory") });
    expect(posted).toEqual([]);
    fromApp(proveMessage());
    expect(posted).toEqual([{ message: { type: "proof", proof: PROOF }, origin: APP }]);
    fromApp(playMessage("alpha"));
    fromApp(playMessage("beta"));
    expect(onPlay.mock.calls).toEqual([["alpha"]]);
  });

  it("has nothing to prove without a proof of our server's", () => {
    const { posted, fromApp } = setup({}, null);
    fromApp(proveMessage());
    expect(posted).toEqual([]);
  });

  it("hears only its parent at the app's origin, and only messages of ours", () => {
    const { relay, parent, player, posted } = setup();
    relay.attach(player, Player);
    const mute = commandMessage({ name: "setMuted", muted: false });
    relay.receive({ origin: "http://localhost:1421", source: parent, data: mute });
    relay.receive({ origin: APP, source: {}, data: mute });
    relay.receive({ origin: "https://player.twitch.tv", source: parent, data: mute });
    relay.receive({ origin: APP, source: parent, data: { ...mute, command: { name: "setMuted", muted: "no" } } });
    expect(player.setMuted).not.toHaveBeenCalled();
    expect(posted).toEqual([]);
  });

  it("reports the embed's events under their published names, or the plain names where none is published", () => {
    const { relay, player, listeners, posted } = setup();
    relay.attach(player, Player);
    expect([...listeners.keys()].sort()).toEqual(["offline", "online", "playbackBlocked", "playing", "video.ready"]);
    listeners.get("video.ready")!();
    listeners.get("offline")!();
    expect(posted).toEqual([
      { message: { type: "event", event: "ready" }, origin: APP },
      { message: { type: "event", event: "offline" }, origin: APP },
    ]);
  });

  it("passes a quality to the player and relays its quality list as the player gave it", () => {
    const list = [
      { name: "Auto", group: "auto" },
      { name: "720p60", group: "720p60", height: 720 },
    ];
    const { relay, player, posted, fromApp } = setup({ getQualities: () => list });
    relay.attach(player, Player);
    fromApp(commandMessage({ name: "setQuality", group: "720p60" }));
    fromApp(queryMessage(9, "getQualities"));
    expect(player.setQuality).toHaveBeenCalledWith("720p60");
    expect(posted).toEqual([{ message: { type: "answer", id: 9, value: list }, origin: APP }]);
  });

  it.each([
    ["before the player exists", null],
    [
      "when the player throws",
      {
        getMuted: () => {
          throw new Error("boom");
        },
      },
    ],
    ["when the player answers what cannot be sent", { getMuted: (() => () => true) as unknown as () => boolean }],
  ])("answers 'cannot tell' %s", (_, overrides) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { relay, player, posted, parent, fromApp } = setup(overrides ?? {});
    if (overrides) relay.attach(player, Player);
    // A real window refuses to clone a function; the fake does so too.
    parent.postMessage.mockImplementationOnce((message: unknown, origin: string) => {
      structuredClone(message);
      posted.push({ message: parseHostMessage(message), origin });
    });
    fromApp(queryMessage(9, "getMuted"));
    expect(posted).toEqual([{ message: { type: "answer", id: 9, value: null }, origin: APP }]);
  });
});
