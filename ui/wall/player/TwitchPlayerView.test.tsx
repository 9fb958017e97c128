import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { playerLatencies } from "../../lib/playerLatency";
import { PLAYER_HOST_ORIGIN } from "../../lib/settings";
import { TwitchPlayerView } from "./TwitchPlayerView";
import { HANDSHAKE_TIMEOUT_MS, PLAYER_REFUSED } from "./hostedPlayer";
import { FakeHost, playerHosts, TEST_TICKET } from "./testing/fakePlayerHost";

const onlyHost = () => {
  const hosts = playerHosts();
  expect(hosts).toHaveLength(1);
  return hosts[0];
};

/** Lets an answer the fake host sent reach the view (a resolved promise, then a render). */
const settle = () => act(async () => {});

describe("TwitchPlayerView", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("plays in a sandboxed frame of the player host; nothing of Twitch's runs in this document", () => {
    render(<TwitchPlayerView channel="alpha" muted onActivate={() => {}} />);
    const frame = onlyHost().frame;
    expect(frame.src).toBe(`${PLAYER_HOST_ORIGIN}/?nonce=${TEST_TICKET.nonce}`);
    const sandbox = frame.getAttribute("sandbox")!.split(" ");
    expect(sandbox).toEqual(expect.arrayContaining(["allow-scripts", "allow-same-origin", "allow-popups"]));
    for (const refused of [
      "allow-top-navigation",
      "allow-top-navigation-by-user-activation",
      "allow-downloads",
      "allow-modals",
    ]) {
      expect(sandbox).not.toContain(refused);
    }
    expect(frame.getAttribute("allow")).toBe("autoplay; fullscreen");
    expect(document.querySelector("script")).toBeNull();
    expect(screen.queryByText("Click to unmute")).toBeNull();
  });

  it("asks an audible player for sound at once, and prompts only when it refuses and is not waiting for its own click", async () => {
    const onActivate = vi.fn();
    render(<TwitchPlayerView channel="alpha" muted={false} onActivate={onActivate} />);
    const host = onlyHost();
    // Twitch's embed does not start a small player without a click: its own "Click to
    // play" is the one prompt, so ours stays away while it waits, also once the check says muted.
    host.fire("playbackBlocked");
    vi.useFakeTimers();
    host.fire("ready");
    expect(host.muteCalls()).toEqual([false]);
    act(() => vi.advanceTimersByTime(200));
    await settle();
    expect(screen.queryByText("Click to unmute")).toBeNull();

    // The click inside the frame starts it; a player that began muted is asked again,
    // and only a refusal then brings the overlay.
    host.fire("playing");
    expect(host.muteCalls()).toEqual([false, false]);
    act(() => vi.advanceTimersByTime(200));
    await settle();
    fireEvent.click(screen.getByText("Click to unmute"));
    expect(host.muteCalls()).toEqual([false, false, false]);
    expect(screen.queryByText("Click to unmute")).toBeNull();
    expect(onActivate).not.toHaveBeenCalled();

    fireEvent.click(screen.getByTestId("player-area"));
    expect(onActivate).toHaveBeenCalledTimes(1);

    // A player that plays with its sound gets no prompt at all.
    host.reportsMuted = false;
    host.fire("playing");
    act(() => vi.advanceTimersByTime(500));
    await settle();
    expect(screen.queryByText("Click to unmute")).toBeNull();
  });

  it("follows the muted input and shows the overlay only if the player stays muted 200 ms later", async () => {
    const view = (muted: boolean) => <TwitchPlayerView channel="alpha" muted={muted} onActivate={() => {}} />;
    const { rerender } = render(view(true));
    const host = onlyHost();
    host.fire("ready");
    vi.useFakeTimers();

    rerender(view(false));
    expect(host.muteCalls()).toEqual([false]);
    act(() => vi.advanceTimersByTime(199));
    await settle();
    expect(screen.queryByText("Click to unmute")).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    await settle();
    expect(screen.getByText("Click to unmute")).toBeInTheDocument();

    rerender(view(true));
    expect(host.muteCalls()).toEqual([false, true]);
    expect(screen.queryByText("Click to unmute")).toBeNull();

    // Audible then silent again within 200 ms: the view that ends silent has no overlay.
    rerender(view(false));
    rerender(view(true));
    act(() => vi.advanceTimersByTime(500));
    await settle();
    expect(screen.queryByText("Click to unmute")).toBeNull();

    // A player that really unmuted gets no overlay, and neither does one whose host does not answer.
    host.reportsMuted = false;
    rerender(view(false));
    act(() => vi.advanceTimersByTime(500));
    await settle();
    expect(screen.queryByText("Click to unmute")).toBeNull();
    rerender(view(true));
    host.reportsMuted = true;
    host.answers = false;
    rerender(view(false));
    act(() => vi.advanceTimersByTime(5000));
    await settle();
    expect(screen.queryByText("Click to unmute")).toBeNull();
  });

  it("holds an unmute asked before READY and sends it when the player is ready", async () => {
    const view = (muted: boolean, channel = "alpha") => (
      <TwitchPlayerView channel={channel} muted={muted} onActivate={() => {}} />
    );

    // Audible from the start: the wish waits for READY, then goes out once.
    const first = render(view(false));
    const early = onlyHost();
    expect(early.muteCalls()).toEqual([]);
    early.fire("ready");
    expect(early.muteCalls()).toEqual([false]);
    first.unmount();

    // The tile activated before READY: nothing is sent and the player is not asked
    // until then; the 200 ms check counts from the unmute that reached the player.
    const { rerender } = render(view(true));
    const activated = onlyHost();
    vi.useFakeTimers();
    rerender(view(false));
    act(() => vi.advanceTimersByTime(1000));
    expect(activated.commands).toEqual([]);
    expect(screen.queryByText("Click to unmute")).toBeNull();
    activated.fire("ready");
    expect(activated.muteCalls()).toEqual([false]);
    act(() => vi.advanceTimersByTime(199));
    await settle();
    expect(screen.queryByText("Click to unmute")).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    await settle();
    expect(screen.getByText("Click to unmute")).toBeInTheDocument();

    // Several wishes before READY: only the latest is sent.
    rerender(view(false, "beta"));
    const changing = onlyHost();
    rerender(view(true, "beta"));
    changing.fire("ready");
    expect(changing.muteCalls()).toEqual([true]);
  });

  it("sends the channel's volume once the player is ready, and later changes at once", () => {
    const view = (volume: number) => <TwitchPlayerView channel="alpha" muted={false} volume={volume} onActivate={() => {}} />;
    const { rerender } = render(view(0.3));
    const host = onlyHost();
    rerender(view(0.4));
    // Before READY the frame would drop it; only the latest is kept.
    expect(host.volumeCalls()).toEqual([]);
    host.fire("ready");
    expect(host.volumeCalls()).toEqual([0.4]);
    rerender(view(0.8));
    expect(host.volumeCalls()).toEqual([0.4, 0.8]);
  });

  it("hears only its own frame's window at the host's origin", () => {
    render(<TwitchPlayerView channel="alpha" muted={false} onActivate={() => {}} />);
    render(<TwitchPlayerView channel="beta" muted onActivate={() => {}} />);
    const [alpha, beta] = playerHosts();
    const ready = { tag: "panelora-player", v: 2, type: "event", event: "ready" };
    // READY from the app's own origin, from the other tile's frame, or not in our shape
    // releases nothing: the held unmute waits for this frame's own READY.
    act(() => {
      alpha.send(ready, "http://localhost:1420");
      alpha.send(ready, PLAYER_HOST_ORIGIN, beta.frame.contentWindow);
      alpha.send({ ...ready, v: 1 });
      alpha.send(JSON.stringify(ready));
      alpha.send({ ...ready, event: "READY" });
    });
    expect(alpha.commands).toEqual([]);
    alpha.fire("ready");
    expect(alpha.muteCalls()).toEqual([false]);
    expect(beta.commands).toEqual([]);
  });

  it("says so in the tile when the frame's document is not our player host", () => {
    vi.useFakeTimers();
    render(<TwitchPlayerView channel="alpha" channelId="41" muted={false} onActivate={() => {}} />);
    playerLatencies.report("41", 4.2);
    const frame = document.querySelector("iframe")!;
    const foreign = new FakeHost(frame, { loaded: false });
    foreign.proof = null;
    act(() => {
      foreign.load();
      vi.advanceTimersByTime(HANDSHAKE_TIMEOUT_MS);
    });
    expect(screen.getByTestId("player-refused")).toHaveTextContent(PLAYER_REFUSED);
    expect(screen.queryByText("Click to unmute")).toBeNull();
    // Nothing plays there: no latency for the header or chat in step.
    expect(playerLatencies.current("41")).toBeNull();
    expect(document.querySelectorAll("iframe")).toHaveLength(0);
    // Nothing but the request to prove itself reached it.
    expect(foreign.received).toEqual([{ type: "prove" }]);
  });

  it("tells the tile when its channel goes offline and comes back", () => {
    const onLiveChange = vi.fn();
    render(<TwitchPlayerView channel="alpha" muted onActivate={() => {}} onLiveChange={onLiveChange} />);
    const host = onlyHost();
    host.fire("offline");
    host.fire("online");
    expect(onLiveChange.mock.calls).toEqual([[false], [true]]);
  });

  it("takes its frame away when it goes away, and says so when the player cannot load", () => {
    const { unmount } = render(<TwitchPlayerView channel="alpha" muted onActivate={() => {}} />);
    const host = onlyHost();
    host.fire("unavailable");
    expect(screen.getByText("Player unavailable")).toBeInTheDocument();
    unmount();
    expect(host.frame.isConnected).toBe(false);
    expect(document.querySelectorAll("iframe")).toHaveLength(0);
  });

  it("takes the sound when a muted tile's picture is clicked (the focus moves into its frame), once per move", () => {
    const onActivate = vi.fn();
    const view = (muted: boolean) => <TwitchPlayerView channel="alpha" muted={muted} onActivate={onActivate} />;
    const { rerender } = render(view(true));
    const frame = onlyHost().frame;
    const clickIntoFrame = () => {
      frame.focus();
      act(() => void window.dispatchEvent(new Event("blur")));
    };
    // The window losing the focus elsewhere (another program) is no click on the picture.
    act(() => void window.dispatchEvent(new Event("blur")));
    expect(onActivate).not.toHaveBeenCalled();
    clickIntoFrame();
    expect(onActivate).toHaveBeenCalledTimes(1);
    // Still in the frame: leaving the window and coming back later is not a new click.
    act(() => void window.dispatchEvent(new Event("blur")));
    expect(onActivate).toHaveBeenCalledTimes(1);
    act(() => void window.dispatchEvent(new Event("focus")));
    // A heard tile's picture keeps its clicks for the player's own controls.
    rerender(view(false));
    clickIntoFrame();
    expect(onActivate).toHaveBeenCalledTimes(1);
  });
});
