import { act, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Channel } from "../lib/types";
import { createStreamSetStore } from "../wall/StreamProvider";
import { LAUNCH_EVENT } from "./launchChannels";
import { LOOKUP_FAILED, LaunchChannels } from "./LaunchChannels";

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
});
