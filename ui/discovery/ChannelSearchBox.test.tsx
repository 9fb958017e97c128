import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Channel } from "../lib/types";
import { channel } from "../testing/channel";
import { ChannelSearchBox } from "./ChannelSearchBox";
import { HOLD, scriptFetch, type HeldRequest } from "../testing/scriptedFetch";
import { useChannelSearch } from "./useChannelSearch";

const stores = vi.hoisted(() => ({
  accessToken: "token-1" as string | null,
  addStream: vi.fn(),
  isAtMaxCapacity: false,
}));

vi.mock("../session/AuthProvider", () => ({
  useAuth: () => ({ accessToken: stores.accessToken, user: { id: "1", display_name: "Me", profile_image_url: "" } }),
}));
vi.mock("../wall/StreamProvider", () => ({
  useStreams: () => ({ addStream: stores.addStream, isAtMaxCapacity: stores.isAtMaxCapacity, streams: [] }),
}));

/** A search result: a channel with a game and a title. */
const found = (id: string, extra: Partial<Channel> = {}) => channel(id, { game_name: "Chess", title: `Title ${id}`, ...extra });

const field = () => screen.getByRole("textbox");
const dropdown = () => screen.queryByTestId("search-dropdown");

async function type(text: string) {
  await act(async () => {
    fireEvent.change(field(), { target: { value: text } });
  });
}

async function wait(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

let net: ReturnType<typeof scriptFetch>;

/** Helix's streams answer for the ids asked: each channel with id n has n × 1,000 viewers. */
function viewersOf(url: URL) {
  return url.searchParams.getAll("user_id").map((id) => ({ user_id: id, viewer_count: Number(id) * 1000 || 0 }));
}

beforeEach(() => {
  vi.useFakeTimers();
  net = scriptFetch({ "GET /helix/streams": (call) => ({ json: { data: viewersOf(call.url) } }), "*": HOLD });
  stores.accessToken = "token-1";
  stores.isAtMaxCapacity = false;
  stores.addStream.mockReset();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("ChannelSearchBox", () => {
  it("sends one request 300 ms after the last keystroke and moves the dropdown through its states", async () => {
    render(<ChannelSearchBox />);
    await type("s");
    await wait(100);
    await type("sh");
    await wait(100);
    await type("shr");
    // Before the pause is over there is nothing to show but the empty-result line.
    expect(dropdown()).toHaveTextContent("No channels found");
    await wait(299);
    expect(net.held).toHaveLength(0);
    await wait(1);

    expect(net.held).toHaveLength(1);
    const { url, headers } = net.held[0];
    expect(url.pathname).toBe("/helix/search/channels");
    expect([...url.searchParams.entries()]).toEqual([
      ["query", "shr"],
      ["first", "10"],
      ["live_only", "true"],
    ]);
    expect(headers.authorization).toBe("Bearer token-1");
    expect(headers["client-id"]).toMatch(/^[a-z0-9]{30}$/);
    expect(dropdown()).toHaveTextContent("Searching...");

    await act(() => net.held[0].respond(200, { data: [found("1"), found("2", { game_name: "" })] }));
    const rows = screen.getAllByRole("button");
    // The viewers come with the next answer: one request for every row.
    await wait(0);
    expect(rows.map((row) => row.textContent)).toEqual(["Name1LIVE1.0K viewersChess · Title 1", "Name2LIVE2.0K viewersTitle 2"]);
    expect(screen.getByAltText("Name1")).toHaveAttribute("src", "https://cdn.test/1.png");

    // While the next pause runs, the previous rows stay.
    await type("shro");
    expect(screen.getAllByRole("button")).toHaveLength(2);
  });

  it.each([
    ["leading and trailing spaces", "  shroud ", "  shroud "],
    ["characters that would change the query", "a&first=99#x", "a&first=99#x"],
  ])("sends the text exactly as typed: %s", async (_case, typed, sent) => {
    render(<ChannelSearchBox />);
    await type(typed);
    await wait(300);
    expect(net.held).toHaveLength(1);
    expect(net.held[0].url.searchParams.getAll("query")).toEqual([sent]);
    expect(net.held[0].url.searchParams.getAll("first")).toEqual(["10"]);
    expect(net.held[0].url.hash).toBe("");
  });

  it("sends nothing for blank text: spaces show the empty line, an emptied field closes the dropdown", async () => {
    render(<ChannelSearchBox />);
    await type("   ");
    await wait(1000);
    expect(net.held).toHaveLength(0);
    expect(dropdown()).toHaveTextContent("No channels found");

    await type("abc");
    await wait(200);
    await type("");
    await wait(1000);
    expect(net.held).toHaveLength(0);
    expect(dropdown()).toBeNull();
  });

  it("shows only the answer to the latest request when an older one arrives later", async () => {
    render(<ChannelSearchBox />);
    await type("ab");
    await wait(300);
    await type("abc");
    await wait(300);
    expect(net.held.map((r) => r.url.searchParams.get("query"))).toEqual(["ab", "abc"]);

    await act(() => net.held[1].respond(200, { data: [found("new")] }));
    await act(() => net.held[0].respond(200, { data: [found("old")] }));
    expect(screen.getByText("Namenew")).toBeInTheDocument();
    expect(screen.queryByText("Nameold")).toBeNull();

    // An older request still under way does not end the newer one's loading state either.
    await type("abcd");
    await wait(300);
    await type("abcde");
    await wait(300);
    await act(() => net.held[2].respond(200, { data: [found("stale")] }));
    expect(dropdown()).toHaveTextContent("Searching...");
    await act(() => net.held[3].respond(200, { data: [] }));
    expect(dropdown()).toHaveTextContent("No channels found");
  });

  it("drops an answer that arrives after the field was emptied", async () => {
    render(<ChannelSearchBox />);
    await type("ab");
    await wait(300);
    await type("");
    await act(() => net.held[0].respond(200, { data: [found("1")] }));
    await type("x");
    expect(dropdown()).toHaveTextContent("No channels found");
  });

  it("adds the chosen channel, empties the field and closes the dropdown", async () => {
    render(<ChannelSearchBox />);
    await type("na");
    await wait(300);
    await act(() => net.held[0].respond(200, { data: [found("1"), found("2")] }));
    fireEvent.click(screen.getByText("Name2"));
    expect(stores.addStream).toHaveBeenCalledWith(found("2"));
    expect(field()).toHaveValue("");
    expect(dropdown()).toBeNull();
  });

  it("closes on a press outside the box but not on one inside the dropdown; focus reopens it", async () => {
    render(
      <div>
        <ChannelSearchBox />
        <p>elsewhere</p>
      </div>,
    );
    await type("x");
    fireEvent.mouseDown(screen.getByText("No channels found"));
    expect(dropdown()).not.toBeNull();
    fireEvent.mouseDown(screen.getByText("elsewhere"));
    expect(dropdown()).toBeNull();
    fireEvent.focus(field());
    expect(dropdown()).not.toBeNull();
  });

  it("is disabled and says so at capacity", () => {
    stores.isAtMaxCapacity = true;
    render(<ChannelSearchBox />);
    expect(field()).toBeDisabled();
    expect(field()).toHaveAttribute("placeholder", "Max 9 streams");
  });

  it("invites a channel name below capacity", () => {
    render(<ChannelSearchBox />);
    expect(field()).toBeEnabled();
    expect(field()).toHaveAttribute("placeholder", "Add channel...");
  });
});

describe("ChannelSearchBox by keyboard", () => {
  const key = (name: string) => act(() => void fireEvent.keyDown(field(), { key: name }));
  const highlighted = () => document.querySelector('[data-highlighted="true"]')?.textContent?.replace(/LIVE.*/, "") ?? null;

  async function searchFor(text: string, answer: Channel[]) {
    render(<ChannelSearchBox />);
    act(() => field().focus());
    await type(text);
    await wait(300);
    await act(() => net.held[net.held.length - 1].respond(200, { data: answer }));
  }

  it("moves through the results with the arrows, wrapping, and Enter adds the highlighted one", async () => {
    await searchFor("na", [found("1"), found("2"), found("3")]);
    expect(highlighted()).toBeNull();
    await key("ArrowDown");
    expect(highlighted()).toBe("Name1");
    expect(field()).toHaveAttribute("aria-activedescendant", document.querySelector('[data-highlighted="true"]')!.id);
    await key("ArrowDown");
    await key("ArrowDown");
    expect(highlighted()).toBe("Name3");
    await key("ArrowDown");
    expect(highlighted()).toBe("Name1");
    await key("ArrowUp");
    expect(highlighted()).toBe("Name3");
    await key("Enter");
    expect(stores.addStream).toHaveBeenCalledWith(expect.objectContaining({ id: "3" }));
    expect(field()).toHaveValue("");
    expect(dropdown()).toBeNull();
  });

  it("ranks the exact login first and highlights it, so Enter adds it; Escape closes and Down opens again", async () => {
    const exact = found("9", { broadcaster_login: "emberfalls", display_name: "EmberFalls" });
    await searchFor("EmberFalls ", [found("1"), found("2"), exact]);
    expect(screen.getAllByRole("button")[0]).toHaveTextContent(/^EmberFalls/);
    expect(highlighted()).toBe("EmberFalls");

    await key("Escape");
    expect(dropdown()).toBeNull();
    expect(stores.addStream).not.toHaveBeenCalled();
    await key("ArrowDown");
    expect(dropdown()).not.toBeNull();
    await key("Enter");
    expect(stores.addStream).toHaveBeenCalledWith(exact);
  });

  it("Enter on a login typed whole adds it without waiting for the pause; other text adds nothing", async () => {
    render(<ChannelSearchBox />);
    await type("emberfalls");
    await key("Enter");
    // The search goes out at once, not 300 ms later.
    expect(net.held).toHaveLength(1);
    await act(() =>
      net.held[0].respond(200, {
        data: [found("1"), found("7", { broadcaster_login: "emberfalls", display_name: "EmberFalls" })],
      }),
    );
    expect(stores.addStream).toHaveBeenCalledWith(expect.objectContaining({ id: "7" }));

    await type("ember falls");
    await key("Enter");
    await wait(1000);
    expect(stores.addStream).toHaveBeenCalledTimes(1);
  });
});

describe("useChannelSearch failures", () => {
  it.each([
    ["a refused request", (r: HeldRequest) => r.respond(500, { error: "x" }), "Search failed"],
    ["a network failure", (r: HeldRequest) => r.fail(new TypeError("Failed to fetch")), "Failed to fetch"],
    ["a failure without a message", (r: HeldRequest) => r.fail(new Error("")), "Search failed"],
    ["an answer without data", (r: HeldRequest) => r.respond(200, {}), "Search failed"],
  ])("%s empties the results and records the error", async (_case, settle, message) => {
    const { result } = renderHook(() => useChannelSearch());
    act(() => result.current.search("a"));
    await wait(300);
    await act(() => net.held[0].respond(200, { data: [found("1")] }));
    expect(result.current.results).toHaveLength(1);

    act(() => result.current.search("ab"));
    await wait(300);
    await act(() => settle(net.held[1]));
    expect(result.current).toMatchObject({ results: [], error: message, isLoading: false });
  });

  it("records Not authenticated without a request or other change when the token is gone", async () => {
    stores.accessToken = null;
    const { result } = renderHook(() => useChannelSearch());
    act(() => result.current.search("a"));
    await wait(300);
    expect(net.fetch).not.toHaveBeenCalled();
    expect(result.current).toMatchObject({ results: [], error: "Not authenticated", isLoading: false });
  });
});
