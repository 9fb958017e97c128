import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { EMPTY_DECOR, type ChannelDecor } from "../decorations/chatDecorations";
import type { CommunityEmote, EmoteService } from "../decorations/communityEmotes";

const twitch = vi.hoisted(() => ({
  loading: false,
  categories: [] as { name: string; emotes: { id: string; name: string; url: string }[] }[],
}));
vi.mock("../decorations/useTwitchEmotes", () => ({ useTwitchEmotes: () => twitch }));
const channel = vi.hoisted(() => ({ decor: null as unknown, asked: [] as unknown[] }));
vi.mock("../decorations/useChannelDecor", () => ({
  useChannelDecor: (id: unknown) => {
    channel.asked.push(id);
    return channel.decor;
  },
}));

import { EmotePicker } from "./EmotePicker";
import { ChatInputBar } from "./ChatInputBar";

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

  it("filters by name in any case, says when nothing matches, and picks the first match on Enter", () => {
    const onSelectEmote = vi.fn();
    render(<EmotePicker onSelectEmote={onSelectEmote} onClose={() => {}} broadcasterId="100" />);
    const search = screen.getByRole("searchbox", { name: "Search emotes" });
    expect(search).toHaveFocus();
    fireEvent.change(search, { target: { value: "fRo" } });
    expect(sectionNames()).toEqual(["7TV"]);
    expect(screen.getAllByRole("button", { name: /^(?!Close)/ }).map((b) => b.title)).toEqual(["Frog"]);
    fireEvent.keyDown(search, { key: "Enter" });
    expect(onSelectEmote).toHaveBeenCalledWith({ id: "seventv-Frog", name: "Frog", url: "http://img/Frog" });

    fireEvent.change(search, { target: { value: "nothing like it" } });
    expect(screen.getByText("No emotes match")).toBeInTheDocument();
    expect(sectionNames()).toEqual([]);
  });

  it("draws a bounded number of buttons for thousands of emotes, and finds one far down", () => {
    twitch.categories = [
      {
        name: "Subscriptions",
        emotes: Array.from({ length: 5000 }, (_, i) => ({ id: `s${i}`, name: `sub${i}`, url: `http://img/s${i}` })),
      },
    ];
    render(<EmotePicker onSelectEmote={() => {}} onClose={() => {}} broadcasterId="100" />);
    const images = () => screen.queryAllByRole("img");
    expect(images().length).toBeGreaterThan(0);
    expect(images().length).toBeLessThan(200);
    for (const image of images()) expect(image).toHaveAttribute("loading", "lazy");
    expect(screen.queryByRole("img", { name: "sub4999" })).toBeNull();

    fireEvent.change(screen.getByRole("searchbox", { name: "Search emotes" }), { target: { value: "SUB4999" } });
    expect(images().map((image) => image.getAttribute("alt"))).toEqual(["sub4999"]);
  });

  it("closes on Escape from its search field or its input bar, not from elsewhere, and gives the focus back to the input", () => {
    render(
      <>
        <ChatInputBar isConnected onSend={async () => {}} />
        <input aria-label="elsewhere" />
      </>,
    );
    const message = screen.getByPlaceholderText("Message");
    fireEvent.click(screen.getByRole("button", { name: "Emotes" }));
    const search = screen.getByRole("searchbox", { name: "Search emotes" });
    expect(search).toHaveFocus();

    screen.getByLabelText("elsewhere").focus();
    fireEvent.keyDown(screen.getByLabelText("elsewhere"), { key: "Escape" });
    expect(screen.getByRole("dialog", { name: "Emotes" })).toBeInTheDocument();

    search.focus();
    fireEvent.keyDown(search, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Emotes" })).toBeNull();
    expect(message).toHaveFocus();

    fireEvent.click(screen.getByRole("button", { name: "Emotes" }));
    message.focus();
    fireEvent.keyDown(message, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Emotes" })).toBeNull();
  });
});

describe("EmotePicker's search and keys", () => {
  it.each<[string, string[], string | null]>([
    ["", ["Global", "7TV", "FrankerFaceZ"], null],
    ["fr", ["7TV"], null],
    // Any case, and anywhere in the name.
    ["APP", ["Global"], null],
    ["  lurk ", ["FrankerFaceZ"], null],
    ["nothing", [], "No emotes match"],
  ])("a search for %j leaves %j", (query, sections, empty) => {
    render(<EmotePicker onSelectEmote={() => {}} onClose={() => {}} broadcasterId="100" />);
    const field = screen.getByRole("searchbox", { name: "Search emotes" });
    expect(field).toHaveFocus();
    fireEvent.change(field, { target: { value: query } });
    expect(sectionNames()).toEqual(sections);
    if (empty) expect(screen.getByText(empty)).toBeInTheDocument();
  });

  it("closes on Escape, also from the search box, and the key goes no further", () => {
    const onClose = vi.fn();
    const elsewhere = vi.fn();
    window.addEventListener("keydown", elsewhere);
    render(<EmotePicker onSelectEmote={() => {}} onClose={onClose} />);
    fireEvent.keyDown(screen.getByRole("searchbox", { name: "Search emotes" }), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(elsewhere).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: "a" });
    expect(onClose).toHaveBeenCalledTimes(1);
    window.removeEventListener("keydown", elsewhere);
  });
});
