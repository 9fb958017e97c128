import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { scriptFetch, HOLD } from "../../testing/scriptedFetch";
import { channel } from "../../testing/channel";
import { openUrl } from "../../shell/openUrl";
import { sessionChatHosts } from "../../lib/sessionChatHost";
import { sharedChatBoard } from "../../lib/sharedChatSessions";
import { StreamGrid } from "../layout/StreamGrid";
import { StreamProvider, useStreams, type StreamsContextValue } from "../StreamProvider";

const chatProps = vi.hoisted(() => [] as Array<Record<string, unknown>>);
const playerMounts = vi.hoisted(() => ({ count: 0 }));
const token = vi.hoisted(() => ({ value: "tok" as string | null }));

vi.mock("../../chat/ChatPanel", () => ({
  ChatPanel: (props: Record<string, unknown>) => {
    chatProps.push(props);
    return <div data-testid="chat" data-compact={String(props.compact)} />;
  },
}));
vi.mock("../player/TwitchPlayerView", async () => {
  const { useEffect } = await import("react");
  return {
    TwitchPlayerView: ({
      channel,
      muted,
      onActivate,
      reloadRequests = 0,
    }: {
      channel: string;
      muted: boolean;
      onActivate: () => void;
      reloadRequests?: number;
    }) => {
      useEffect(() => {
        playerMounts.count++;
      }, []);
      return (
        <div data-testid={`player-${channel}`} data-muted={String(muted)} data-reloads={reloadRequests} onClick={onActivate} />
      );
    },
  };
});
vi.mock("../../shell/openUrl", () => ({ openUrl: vi.fn(async () => {}) }));
vi.mock("../../shell/tokenStore", () => ({
  ACCESS_TOKEN_KEY: "twitch_access_token",
  tokenStore: { get: () => token.value },
}));

const tileChannel = (n: number) => channel(String(100 + n), { broadcaster_login: `chan${n}`, display_name: `Chan ${n}` });

let store: StreamsContextValue;
function Capture() {
  store = useStreams();
  return null;
}

function renderWall(count: number) {
  const utils = render(
    <StreamProvider>
      <Capture />
      <StreamGrid />
    </StreamProvider>,
  );
  act(() => {
    for (let n = 1; n <= count; n++) store.addStream(tileChannel(n));
  });
  return utils;
}

const tileOf = (login: string) => document.querySelector(`[data-channel="${login}"]`) as HTMLElement;

describe("StreamTile and StreamGrid", () => {
  beforeEach(() => {
    chatProps.length = 0;
    playerMounts.count = 0;
    token.value = "tok";
    vi.spyOn(window.HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("polls with the stored token and shows uptime, viewers and followers of a live channel", async () => {
    const { held: requests } = scriptFetch({ "*": HOLD });
    const now = Date.parse("2026-03-01T12:00:00Z");
    vi.useFakeTimers({ now, toFake: ["Date", "setInterval", "clearInterval"] });
    renderWall(1);
    expect(requests).toHaveLength(1);
    const [streamsRequest] = requests;
    expect(streamsRequest.url.pathname).toBe("/helix/streams");
    expect(streamsRequest.url.searchParams.get("user_id")).toBe("101");
    expect(streamsRequest.headers.authorization).toBe("Bearer tok");
    expect(streamsRequest.headers["client-id"]).toMatch(/^[a-z0-9]{30}$/);
    await act(() => streamsRequest.respond(200, { data: [{ viewer_count: 15_678, started_at: "2026-03-01T09:25:30Z" }] }));
    await vi.waitFor(() => expect(requests).toHaveLength(2));
    expect(requests[1].url.pathname).toBe("/helix/channels/followers");
    expect(requests[1].url.searchParams.get("broadcaster_id")).toBe("101");
    await act(() => requests[1].respond(200, { total: 999_950 }));

    expect(screen.getByTitle("Current viewers")).toHaveTextContent("15.7K");
    expect(screen.getByTitle("Followers")).toHaveTextContent("1000.0K");
    expect(screen.getByText("02:34")).toBeInTheDocument();

    // The uptime moves on with the clock, once a minute.
    act(() => vi.advanceTimersByTime(60_000));
    expect(screen.getByText("02:35")).toBeInTheDocument();
    // ... and the poll runs again on the minute.
    expect(requests).toHaveLength(3);
  });

  it("keeps known values when the channel goes offline and ignores failed statuses", async () => {
    const { held: requests } = scriptFetch({ "*": HOLD });
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    renderWall(1);
    await act(() => requests[0].respond(200, { data: [] }));
    await vi.waitFor(() => expect(requests).toHaveLength(2));
    await act(() => requests[1].respond(200, { total: 12 }));
    expect(screen.queryByTitle("Current viewers")).toBeNull();
    expect(screen.getByTitle("Followers")).toHaveTextContent("12");

    act(() => vi.advanceTimersByTime(60_000));
    await act(() => requests[2].respond(500, { message: "boom" }));
    // A failed first request still lets the second go out.
    await vi.waitFor(() => expect(requests).toHaveLength(4));
    await act(() => requests[3].respond(401, {}));
    expect(screen.getByTitle("Followers")).toHaveTextContent("12");
  });

  it("logs a network failure once and skips the rest of that run", async () => {
    const { held: requests } = scriptFetch({ "*": HOLD });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    renderWall(1);
    const failure = new TypeError("Failed to fetch");
    await act(() => requests[0].fail(failure));
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith("Failed to fetch stream info:", failure));
    expect(requests).toHaveLength(1);
  });

  it("sends nothing without a stored token and shows no statistics, only the name and the controls", () => {
    token.value = null;
    const { fetch: fetchMock } = scriptFetch({ "*": HOLD });
    renderWall(1);
    expect(fetchMock).not.toHaveBeenCalled();
    const header = screen.getByTestId("tile-header");
    expect([...header.querySelectorAll("button")].map((b) => b.getAttribute("aria-label") ?? b.title)).toEqual([
      "Drag to swap position",
      "Volume 50%",
      "Quality",
      "Stats",
      "Tile menu",
      "Hide chat",
      "Full tile",
      "Remove stream",
    ]);
    // The quality button says "…" until the player has told what it plays; the slider's figure is beside it.
    expect(header).toHaveTextContent(/^Chan 150%…Stats$/);
  });

  it("activates from the header and player area but not from the handle or remove button", () => {
    token.value = null;
    renderWall(3);
    const second = tileOf("chan2");
    const activeLogin = () =>
      document.querySelector('[data-testid="stream-tile"][data-active="true"]')?.getAttribute("data-channel");
    expect(activeLogin()).toBe("chan1");

    fireEvent.click(second.querySelector('[title="Drag to swap position"]')!);
    expect(activeLogin()).toBe("chan1");
    fireEvent.click(second.querySelector('[title="Click to activate (enable audio)"]')!);
    expect(activeLogin()).toBe("chan2");
    expect(second.querySelector('[title="Currently active (has audio)"]')).not.toBeNull();
    expect(screen.getByTestId("player-chan2")).toHaveAttribute("data-muted", "false");
    expect(screen.getByTestId("player-chan1")).toHaveAttribute("data-muted", "true");

    fireEvent.click(screen.getByTestId("player-chan3"));
    expect(activeLogin()).toBe("chan3");

    // Removing the active tile: the oldest remaining stream becomes active, not the next in the grid.
    fireEvent.click(tileOf("chan3").querySelector('[title="Remove stream"]')!);
    expect(tileOf("chan3")).toBeNull();
    expect(activeLogin()).toBe("chan1");
  });

  it("Ctrl+click and the tile menu add tiles to the sound, each with its own volume; Solo and a plain click keep one", () => {
    token.value = null;
    renderWall(3);
    const muted = () => [1, 2, 3].map((n) => screen.getByTestId(`player-chan${n}`).getAttribute("data-muted"));
    const volumes = () => [1, 2, 3].map((n) => tileOf(`chan${n}`).querySelector('[data-testid="volume-control"]') !== null);
    const menuItem = (login: string, name: string) => {
      fireEvent.click(tileOf(login).querySelector('[aria-label="Tile menu"]')!);
      return screen.getByRole("menuitem", { name });
    };

    fireEvent.click(tileOf("chan2").querySelector('[data-testid="tile-header"]')!, { ctrlKey: true });
    expect(muted()).toEqual(["false", "false", "true"]);
    expect(volumes()).toEqual([true, true, false]);
    // The active tile stays where it was; the added one says it is heard too.
    expect(tileOf("chan1")).toHaveAttribute("data-active", "true");
    expect(tileOf("chan2").querySelector('[title="Also audible (Ctrl+click to mute it)"]')).not.toBeNull();

    fireEvent.click(menuItem("chan3", "Add to sound"));
    expect(muted()).toEqual(["false", "false", "false"]);
    fireEvent.click(screen.getByTestId("player-chan1"), { ctrlKey: true });
    expect(muted()).toEqual(["true", "false", "false"]);
    expect(tileOf("chan2")).toHaveAttribute("data-active", "true");

    fireEvent.click(menuItem("chan3", "Solo"));
    expect(muted()).toEqual(["true", "true", "false"]);
    expect(tileOf("chan3")).toHaveAttribute("data-active", "true");
    // Alone in the sound, the tile can neither leave it nor be soloed again.
    fireEvent.click(tileOf("chan3").querySelector('[aria-label="Tile menu"]')!);
    expect(screen.queryByRole("menuitem", { name: "Mute this tile" })).toBeNull();
    expect(screen.getByRole("menuitem", { name: "Solo" })).toBeDisabled();

    fireEvent.click(tileOf("chan1").querySelector('[data-testid="tile-header"]')!, { ctrlKey: true });
    fireEvent.click(tileOf("chan2").querySelector('[data-testid="tile-header"]')!);
    expect(muted()).toEqual(["true", "false", "true"]);
  });

  it("shows a Shared Chat session's chat once in the tile picked, and every tile its own again", () => {
    token.value = null;
    renderWall(3);
    const session = { id: "s1", hostId: "101", participantIds: ["101", "102", "999"] };
    act(() => {
      sharedChatBoard.set("101", session);
      sharedChatBoard.set("102", session);
    });
    const roles = () => [1, 2, 3].map((n) => tileOf(`chan${n}`).dataset.sessionChat);
    const items = (login: string) => {
      fireEvent.click(tileOf(login).querySelector('[aria-label="Tile menu"]')!);
      const names = screen.queryAllByRole("menuitem").map((item) => item.textContent);
      fireEvent.click(tileOf(login).querySelector('[aria-label="Tile menu"]')!);
      // The session's items only: every tile's menu also has the sound's and the player's.
      const others = ["Add to sound", "Solo", "Mute this tile", "Reload player", "Open on Twitch"];
      return names.filter((name) => !others.includes(name ?? ""));
    };
    const lastProps = (login: string) => chatProps.findLast((props) => props.channel === login)!;
    try {
      expect(items("chan3")).toEqual([]);
      expect(items("chan2")).toEqual(["Show the shared chat here"]);
      fireEvent.click(tileOf("chan1").querySelector('[aria-label="Tile menu"]')!);
      fireEvent.click(screen.getByRole("menuitem", { name: "Show the shared chat here" }));
      expect(roles()).toEqual(["host", "guest", "own"]);
      expect(lastProps("chan1").session).toMatchObject({
        channels: [
          { id: "101", name: "Chan 1" },
          { id: "102", name: "Chan 2" },
        ],
      });
      // The guest's feed runs on, out of sight; its chat box says so.
      expect(lastProps("chan2")).toMatchObject({ away: true, session: undefined });
      expect(tileOf("chan2")).toHaveAttribute("data-chat", "hidden");
      expect(items("chan2")).toEqual(["Show the shared chat here", "Show each channel's chat"]);

      // Hiding the chat that holds the session's gives each tile its own.
      fireEvent.click(tileOf("chan1").querySelector('[aria-label="Hide chat"]')!);
      expect(roles()).toEqual(["own", "own", "own"]);
      expect(lastProps("chan2")).toMatchObject({ away: false });

      // The host leaving the session does the same.
      fireEvent.click(tileOf("chan2").querySelector('[aria-label="Tile menu"]')!);
      fireEvent.click(screen.getByRole("menuitem", { name: "Show the shared chat here" }));
      expect(roles()).toEqual(["guest", "host", "own"]);
      act(() => sharedChatBoard.set("102", null));
      expect(roles()).toEqual(["own", "own", "own"]);
    } finally {
      act(() => {
        sharedChatBoard.set("101", null);
        sharedChatBoard.set("102", null);
        sessionChatHosts.set("s1", null);
      });
    }
  });

  it("passes the chat its channel and turns compact at four streams", () => {
    token.value = null;
    renderWall(3);
    expect(chatProps.at(-1)).toMatchObject({ channel: "chan3", broadcasterId: "103", compact: false });
    act(() => store.addStream(tileChannel(4)));
    expect(screen.getAllByTestId("chat").map((c) => c.dataset.compact)).toEqual(["true", "true", "true", "true"]);
    act(() => store.removeStream(store.streams[3].id));
    expect(screen.getAllByTestId("chat").map((c) => c.dataset.compact)).toEqual(["false", "false", "false"]);
  });

  it("lays out tiles by order value with empty slots after them, and a swap re-mounts nothing", () => {
    token.value = null;
    renderWall(3);
    const grid = screen.getByTestId("stream-grid");
    expect(grid.style.gridTemplateColumns).toBe("repeat(2, minmax(0, 1fr))");
    expect(grid.style.gridTemplateRows).toBe("repeat(2, minmax(0, 1fr))");
    const slots = screen.getAllByTestId("empty-slot");
    expect(slots).toHaveLength(1);
    expect(slots[0].style.order).toBe("3");
    expect(slots[0]).toHaveTextContent("Add a channel");

    const cells = () => [...grid.children] as HTMLElement[];
    const before = cells();
    expect(playerMounts.count).toBe(3);
    const [a, , c] = store.streams.map((e) => e.id);
    act(() => store.swapStreams(a, c));
    // Same nodes in the same document order; only the visual order changed.
    expect(cells()).toEqual(before);
    expect(before.slice(0, 3).map((el) => el.style.order)).toEqual(["2", "1", "0"]);
    expect(playerMounts.count).toBe(3);
  });

  it("shows one empty slot on an empty wall", () => {
    renderWall(0);
    expect(screen.getByTestId("stream-grid").dataset.layout).toBe("1");
    expect(screen.getAllByTestId("empty-slot")).toHaveLength(1);
  });

  it("the tile menu reloads the tile's player alone and opens the channel's page", async () => {
    scriptFetch({ "*": HOLD });
    renderWall(2);
    const menuOf = (login: string) => tileOf(login).querySelector<HTMLElement>('[aria-label="Tile menu"]')!;
    fireEvent.click(menuOf("chan1"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Reload player" }));
    expect(screen.getByTestId("player-chan1")).toHaveAttribute("data-reloads", "1");
    expect(screen.getByTestId("player-chan2")).toHaveAttribute("data-reloads", "0");
    // A menu item is not a click on the tile: the sound stays where it was.
    expect(tileOf("chan1")).toHaveAttribute("data-active", "true");

    fireEvent.click(menuOf("chan2"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Open on Twitch" }));
    await vi.waitFor(() => expect(openUrl).toHaveBeenCalledWith("https://www.twitch.tv/chan2"));
    expect(tileOf("chan1")).toHaveAttribute("data-active", "true");
  });
});
