import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Channel } from "../lib/types";
import { createStreamSetStore } from "../wall/StreamProvider";
import { LAUNCH_EVENT } from "./launchChannels";
import { LOOKUP_FAILED, LaunchChannels, useLaunch, type LaunchApi } from "./LaunchChannels";
import { sortedStreamIds } from "../wall/streamSet";

const channel = (id: string): Channel => ({
  id,
  broadcaster_login: `c${id}`,
  display_name: `C${id}`,
  thumbnail_url: "",
  is_live: true,
  game_name: "",
  title: "",
});
const resolveAll = (logins: readonly string[]) =>
  Promise.resolve({ channels: logins.map((l) => channel(l.slice(1))), unknown: [] as string[] });
const onWall = (store: ReturnType<typeof createStreamSetStore>) => store.getState().streams.map((s) => s.channel.id);

describe("LaunchChannels", () => {
  // Adding a stream plays a silent sound, which jsdom cannot.
  beforeEach(() => {
    vi.spyOn(window.HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
  });

  it("waits for the account's wall, adds to it, and takes again when the shell says so", async () => {
    const store = createStreamSetStore();
    const waiting = [["c1", "c2"], ["c3"]];
    const take = vi.fn(() => Promise.resolve(waiting.shift() ?? []));
    const { rerender } = render(<LaunchChannels store={store} wallReadyFor={null} take={take} resolve={resolveAll} />);
    expect(take).not.toHaveBeenCalled();

    rerender(<LaunchChannels store={store} wallReadyFor="41" take={take} resolve={resolveAll} />);
    await waitFor(() => expect(onWall(store)).toEqual(["1", "2"]));
    act(() => void window.dispatchEvent(new Event(LAUNCH_EVENT)));
    await waitFor(() => expect(onWall(store)).toEqual(["1", "2", "3"]));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("fills the wall to nine and says who did not fit", async () => {
    const store = createStreamSetStore();
    for (const id of ["1", "2", "3", "4", "5", "6", "7"]) store.addStream(channel(id));
    const take = () => Promise.resolve(["c2", "c8", "c9", "c10"]);
    render(<LaunchChannels store={store} wallReadyFor="41" take={take} resolve={resolveAll} />);
    expect(await screen.findByRole("status")).toHaveTextContent("The wall is full; not added: C10.");
    expect(onWall(store)).toEqual(["1", "2", "3", "4", "5", "6", "7", "8", "9"]);
  });

  it("says so when the channels cannot be looked up, and adds nothing", async () => {
    const store = createStreamSetStore();
    const take = () => Promise.resolve(["c1"]);
    render(<LaunchChannels store={store} wallReadyFor="41" take={take} resolve={() => Promise.reject(new Error("down"))} />);
    expect(await screen.findByRole("status")).toHaveTextContent(LOOKUP_FAILED);
    expect(onWall(store)).toEqual([]);
  });

  describe("shared walls", () => {
    const gridLogins = (store: ReturnType<typeof createStreamSetStore>) => {
      const state = store.getState();
      return sortedStreamIds(state).map((id) => state.streams.find((s) => s.id === id)?.channel.broadcaster_login);
    };
    const mount = (store: ReturnType<typeof createStreamSetStore>, items: string[] = []) => {
      let api: LaunchApi | null = null;
      const Probe = () => {
        api = useLaunch();
        return null;
      };
      render(
        <LaunchChannels store={store} wallReadyFor="41" take={() => Promise.resolve(items)} resolve={resolveAll}>
          <Probe />
        </LaunchChannels>,
      );
      return () => api!;
    };

    it("copies the wall in grid order, with its arrangement and audible channel, and an empty wall gives nothing", () => {
      const store = createStreamSetStore();
      const api = mount(store);
      expect(api().currentWallText()).toBeNull();
      for (const id of ["1", "2", "3"]) store.addStream(channel(id));
      const [first, , third] = store.getState().streams;
      store.swapStreams(first.id, third.id);
      store.setActiveStream(third.id);
      store.setArrangement("focus");
      expect(api().currentWallText()).toBe("panelora:wall?channels=c3,c2,c1&arrangement=focus&audible=c3");
      // Tiles heard beside the active one follow it, in the order they joined the sound.
      store.toggleAudible(first.id);
      store.toggleAudible(store.getState().streams[1].id);
      expect(api().currentWallText()).toBe("panelora:wall?channels=c3,c2,c1&arrangement=focus&audible=c3,c1,c2");
    });

    it("opens at once on an empty wall, and asks before replacing channels", async () => {
      const store = createStreamSetStore();
      const api = mount(store);
      act(() => api().openWall({ channels: ["c1", "c2", "c3"], arrangement: "focus", audible: ["c3", "c1"] }));
      await waitFor(() => expect(gridLogins(store)).toEqual(["c1", "c2", "c3"]));
      const state = store.getState();
      expect(state.arrangement).toBe("focus");
      const channelOf = (id: string | null) => state.streams.find((s) => s.id === id)?.channel.id;
      // The first audible channel is the active one; the rest are heard beside it.
      expect(channelOf(state.activeStreamId)).toBe("3");
      expect(state.audibleIds.map(channelOf)).toEqual(["3", "1"]);

      act(() => api().openWall({ channels: ["c7"], arrangement: "grid", audible: [] }));
      fireEvent.click(await screen.findByRole("button", { name: "Keep my wall" }));
      expect(gridLogins(store)).toEqual(["c1", "c2", "c3"]);

      act(() => api().openWall({ channels: ["c7"], arrangement: "grid", audible: [] }));
      expect(screen.getByRole("dialog")).toHaveTextContent(
        "The shared wall has 1 channel: c7. It takes the place of the 3 on your wall now.",
      );
      fireEvent.click(screen.getByRole("button", { name: "Replace wall" }));
      await waitFor(() => expect(gridLogins(store)).toEqual(["c7"]));
    });

    it("a wall handed over by the shell after channels is asked about once they are on", async () => {
      const store = createStreamSetStore();
      mount(store, ["c1", "panelora:wall?channels=c5,c6"]);
      await waitFor(() => expect(gridLogins(store)).toEqual(["c1"]));
      fireEvent.click(await screen.findByRole("button", { name: "Replace wall" }));
      await waitFor(() => expect(gridLogins(store)).toEqual(["c5", "c6"]));
    });
  });
});
