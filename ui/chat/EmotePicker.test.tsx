import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { EMPTY_DECOR, type ChannelDecor } from "./chatDecorations";
import type { CommunityEmote, EmoteService } from "./communityEmotes";

const twitch = vi.hoisted(() => ({
  loading: false,
  categories: [] as { name: string; emotes: { id: string; name: string; url: string }[] }[],
}));
vi.mock("./emoteCatalogue", () => ({ useTwitchEmotes: () => twitch }));
const channel = vi.hoisted(() => ({ decor: null as unknown, asked: [] as unknown[] }));
vi.mock("./useChannelDecor", () => ({
  useChannelDecor: (id: unknown) => {
    channel.asked.push(id);
    return channel.decor;
  },
}));

import { EmotePicker } from "./EmotePicker";

const emote = (service: EmoteService, name: string): CommunityEmote => ({
  service,
  id: `${service}-${name}`,
  name,
  src: `http://img/${name}`,
  zeroWidth: false,
});

const decor: ChannelDecor = {
  ...EMPTY_DECOR,
  sections: [
    { service: "seventv", emotes: [emote("seventv", "Frog"), emote("seventv", "Hat")] },
    { service: "ffz", emotes: [emote("ffz", "<b>Lurk</b>")] },
  ],
};

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  twitch.loading = false;
  twitch.categories = [{ name: "Global", emotes: [{ id: "25", name: "Kappa", url: "http://img/25" }] }];
  channel.decor = decor;
  channel.asked = [];
});

const sectionNames = () => screen.queryAllByRole("region").map((section) => section.getAttribute("aria-label"));

describe("EmotePicker", () => {
  it("lists the channel's community emotes after Twitch's, one section per service, and inserts their names", () => {
    const onSelectEmote = vi.fn();
    render(<EmotePicker onSelectEmote={onSelectEmote} onClose={() => {}} broadcasterId="100" />);
    expect(channel.asked).toContain("100");
    expect(sectionNames()).toEqual(["Global", "7TV", "FrankerFaceZ"]);
    fireEvent.click(within(screen.getByRole("region", { name: "7TV" })).getByRole("button", { name: "Hat" }));
    expect(onSelectEmote).toHaveBeenCalledWith({ id: "seventv-Hat", name: "Hat", url: "http://img/Hat" });
    // A name with markup is a name, shown as text.
    expect(screen.getByRole("img", { name: "<b>Lurk</b>" })).toHaveAttribute("src", "http://img/<b>Lurk</b>");
  });

  it("shows the community sections while Twitch's catalogue loads, and 'No emotes available' only when there is nothing", () => {
    twitch.loading = true;
    const { rerender } = render(<EmotePicker onSelectEmote={() => {}} onClose={() => {}} broadcasterId="100" />);
    expect(screen.getByRole("status", { name: "Loading emotes" })).toBeInTheDocument();
    expect(sectionNames()).toEqual(["7TV", "FrankerFaceZ"]);

    twitch.loading = false;
    twitch.categories = [];
    channel.decor = EMPTY_DECOR;
    rerender(<EmotePicker onSelectEmote={() => {}} onClose={() => {}} broadcasterId="100" />);
    expect(screen.getByText("No emotes available")).toBeInTheDocument();
    expect(sectionNames()).toEqual([]);
  });

  it("narrows every section to the names holding the typed text, and Escape closes it", () => {
    const onClose = vi.fn();
    render(<EmotePicker onSelectEmote={() => {}} onClose={onClose} broadcasterId="100" />);
    const search = screen.getByRole("searchbox", { name: "Search emotes" });
    expect(search).toHaveFocus();
    fireEvent.change(search, { target: { value: " HA " } });
    expect(sectionNames()).toEqual(["7TV"]);
    expect(screen.getAllByRole("img").map((img) => img.getAttribute("alt"))).toEqual(["Hat"]);
    fireEvent.change(search, { target: { value: "nothing like it" } });
    expect(screen.getByText("No emotes match “nothing like it”")).toBeInTheDocument();
    fireEvent.keyDown(search, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
