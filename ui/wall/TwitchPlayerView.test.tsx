import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

class FakePlayer {
  static READY = "ready";
  static created: FakePlayer[] = [];
  muted: boolean;
  reportsMuted: boolean;
  destroyed = false;
  calls: boolean[] = [];
  volumes: number[] = [];
  listeners = new Map<string, Array<() => void>>();
  constructor(
    public elementId: string,
    public options: Record<string, unknown>,
  ) {
    this.muted = options.muted as boolean;
    // Like a browser that refuses sound without a gesture: stays muted until told otherwise.
    this.reportsMuted = true;
    FakePlayer.created.push(this);
  }
  setMuted(value: boolean) {
    this.calls.push(value);
    this.muted = value;
  }
  getMuted() {
    return this.reportsMuted;
  }
  setVolume(value: number) {
    this.volumes.push(value);
  }
  getVolume() {
    return this.volumes.at(-1) ?? 0.5;
  }
  addEventListener(name: string, callback: () => void) {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), callback]);
  }
  /** The player frame has loaded and takes commands from now on. */
  fireReady() {
    act(() => this.listeners.get(FakePlayer.READY)?.forEach((callback) => callback()));
  }
  destroy() {
    this.destroyed = true;
  }
}

async function setup() {
  vi.resetModules();
  const { TwitchPlayerView } = await import("./TwitchPlayerView");
  const loadScript = async () => {
    const script = document.querySelector("script");
    await act(async () => {
      script?.dispatchEvent(new Event("load"));
    });
  };
  return { TwitchPlayerView, loadScript };
}

describe("TwitchPlayerView", () => {
  beforeEach(() => {
    FakePlayer.created = [];
    window.Twitch = { Player: FakePlayer as never };
    document.body.innerHTML = "";
  });
  afterEach(() => {
    vi.useRealTimers();
    delete window.Twitch;
  });

  it("creates a muted autoplaying player under the localhost parent, in its own holder", async () => {
    const { TwitchPlayerView, loadScript } = await setup();
    render(<TwitchPlayerView channel="alpha" muted onActivate={() => {}} />);
    expect(FakePlayer.created).toHaveLength(0);
    await loadScript();
    expect(FakePlayer.created).toHaveLength(1);
    const player = FakePlayer.created[0];
    expect(player.options).toEqual({
      channel: "alpha",
      parent: ["localhost"],
      muted: true,
      autoplay: true,
      width: "100%",
      height: "100%",
    });
    expect(player.elementId).toMatch(/^twitch-player-alpha-[a-z0-9]+$/);
    expect(document.getElementById(player.elementId)).not.toBeNull();
    expect(screen.queryByText("Click to unmute")).toBeNull();
  });

  it("never creates a player for a view that went away while the script loaded", async () => {
    const { TwitchPlayerView, loadScript } = await setup();
    const { unmount } = render(<TwitchPlayerView channel="gone" muted onActivate={() => {}} />);
    unmount();
    await loadScript();
    expect(FakePlayer.created).toHaveLength(0);
  });

  it("covers an audible player with the overlay; clicking it unmutes without activating", async () => {
    const { TwitchPlayerView, loadScript } = await setup();
    const onActivate = vi.fn();
    render(<TwitchPlayerView channel="alpha" muted={false} onActivate={onActivate} />);
    await loadScript();
    FakePlayer.created[0].fireReady();
    fireEvent.click(screen.getByText("Click to unmute"));
    expect(FakePlayer.created[0].calls).toEqual([false]);
    expect(screen.queryByText("Click to unmute")).toBeNull();
    expect(onActivate).not.toHaveBeenCalled();

    fireEvent.click(screen.getByTestId("player-area"));
    expect(onActivate).toHaveBeenCalledTimes(1);
  });

  it("follows the muted input and shows the overlay only if the player stays muted 200 ms later", async () => {
    const { TwitchPlayerView, loadScript } = await setup();
    const view = (muted: boolean) => <TwitchPlayerView channel="alpha" muted={muted} onActivate={() => {}} />;
    const { rerender } = render(view(true));
    await loadScript();
    const player = FakePlayer.created[0];
    player.fireReady();
    vi.useFakeTimers();

    rerender(view(false));
    expect(player.calls).toEqual([false]);
    act(() => vi.advanceTimersByTime(199));
    expect(screen.queryByText("Click to unmute")).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByText("Click to unmute")).toBeInTheDocument();

    rerender(view(true));
    expect(player.calls).toEqual([false, true]);
    expect(screen.queryByText("Click to unmute")).toBeNull();

    // Audible then silent again within 200 ms: the view that ends silent has no overlay.
    rerender(view(false));
    rerender(view(true));
    act(() => vi.advanceTimersByTime(500));
    expect(screen.queryByText("Click to unmute")).toBeNull();

    // A player that really unmuted gets no overlay.
    player.reportsMuted = false;
    rerender(view(false));
    act(() => vi.advanceTimersByTime(500));
    expect(screen.queryByText("Click to unmute")).toBeNull();
  });

  it("holds an unmute asked before READY and sends it when the player is ready", async () => {
    const { TwitchPlayerView, loadScript } = await setup();
    const view = (muted: boolean) => <TwitchPlayerView channel="alpha" muted={muted} onActivate={() => {}} />;

    // The overlay clicked before the player frame loaded.
    const first = render(view(false));
    await loadScript();
    const clicked = FakePlayer.created[0];
    fireEvent.click(screen.getByText("Click to unmute"));
    expect(clicked.calls).toEqual([]);
    expect(screen.queryByText("Click to unmute")).toBeNull();
    clicked.fireReady();
    expect(clicked.calls).toEqual([false]);
    first.unmount();

    // The tile activated before READY: nothing is sent and getMuted() is not trusted
    // until then; the 200 ms check counts from the unmute that reached the player.
    const { rerender } = render(view(true));
    await loadScript();
    const activated = FakePlayer.created[1];
    vi.useFakeTimers();
    rerender(view(false));
    act(() => vi.advanceTimersByTime(1000));
    expect(activated.calls).toEqual([]);
    expect(screen.queryByText("Click to unmute")).toBeNull();
    activated.fireReady();
    expect(activated.calls).toEqual([false]);
    act(() => vi.advanceTimersByTime(199));
    expect(screen.queryByText("Click to unmute")).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByText("Click to unmute")).toBeInTheDocument();

    // Several wishes before READY: only the latest is sent.
    rerender(<TwitchPlayerView channel="beta" muted={false} onActivate={() => {}} />);
    await loadScript();
    const changing = FakePlayer.created[2];
    rerender(<TwitchPlayerView channel="beta" muted onActivate={() => {}} />);
    changing.fireReady();
    expect(changing.calls).toEqual([true]);
  });

  it("sends the channel's volume once the player is ready, and later changes at once", async () => {
    const { TwitchPlayerView, loadScript } = await setup();
    const view = (volume: number) => <TwitchPlayerView channel="alpha" muted={false} volume={volume} onActivate={() => {}} />;
    const { rerender } = render(view(0.3));
    await loadScript();
    const player = FakePlayer.created[0];
    rerender(view(0.4));
    // Before READY the frame would drop it; only the latest is kept.
    expect(player.volumes).toEqual([]);
    player.fireReady();
    expect(player.volumes).toEqual([0.4]);
    rerender(view(0.8));
    expect(player.volumes).toEqual([0.4, 0.8]);
  });

  it("destroys its player when it goes away", async () => {
    const { TwitchPlayerView, loadScript } = await setup();
    const { unmount } = render(<TwitchPlayerView channel="alpha" muted onActivate={() => {}} />);
    await loadScript();
    const player = FakePlayer.created[0];
    unmount();
    expect(player.destroyed).toBe(true);
    expect(document.getElementById(player.elementId)).toBeNull();
  });

  it("shows 'Player unavailable' when the script cannot load", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { TwitchPlayerView } = await setup();
    render(<TwitchPlayerView channel="alpha" muted onActivate={() => {}} />);
    await act(async () => {
      document.querySelector("script")?.dispatchEvent(new Event("error"));
    });
    expect(screen.getByText("Player unavailable")).toBeInTheDocument();
    expect(FakePlayer.created).toHaveLength(0);
  });
});
