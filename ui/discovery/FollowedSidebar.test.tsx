import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cdnUrl } from "../lib/settings";
import type { StreamEntry } from "../wall/StreamProvider";
import { scriptFetch, HOLD, type HeldRequest } from "../testing/scriptedFetch";
import { FollowedSidebar } from "./FollowedSidebar";
import { DEFAULT_PROFILE_IMAGE_PATH } from "./followedChannels";
import { goLiveWatch } from "./goLive";

const stores = vi.hoisted(() => ({
  addStream: vi.fn(),
  streams: [] as StreamEntry[],
  isAtMaxCapacity: false,
}));

vi.mock("../session/AuthProvider", () => ({
  useAuth: () => ({ accessToken: "token-1", user: { id: "42", display_name: "Me", profile_image_url: "" } }),
}));
vi.mock("../wall/StreamProvider", () => ({
  useStreams: () => ({ addStream: stores.addStream, streams: stores.streams, isAtMaxCapacity: stores.isAtMaxCapacity }),
}));

const DEFAULT_IMAGE = `${cdnUrl}${DEFAULT_PROFILE_IMAGE_PATH}`;

function stream(id: string, viewers: number, extra: Record<string, unknown> = {}) {
  return {
    user_id: id,
    user_login: `login${id}`,
    user_name: `Name${id}`,
    game_name: "Chess",
    title: `Title ${id}`,
    viewer_count: viewers,
    ...extra,
  };
}

function users(ids: string[]) {
  return { data: ids.map((id) => ({ id, profile_image_url: `https://img.test/${id}.png` })) };
}

let net: ReturnType<typeof scriptFetch>;
let consoleError: ReturnType<typeof vi.spyOn>;

/** Lets the loader reach its next request, then hands that request to the test. */
async function nextRequest(): Promise<HeldRequest> {
  const before = net.held.filter((r) => !answered.has(r));
  if (before.length === 0) {
    await act(async () => {
      for (let i = 0; i < 10; i++) await Promise.resolve();
    });
  }
  const open = net.held.filter((r) => !answered.has(r));
  if (open.length === 0) throw new Error("no request under way");
  answered.add(open[0]);
  return open[0];
}
const answered = new Set<HeldRequest>();

async function answer(request: HeldRequest, status: number, body: unknown) {
  await act(() => request.respond(status, body));
}

const rowNames = (where: "list" | "recent" = "list") =>
  screen
    .queryAllByRole("button")
    .filter((b) => (b.closest('[aria-label="Went live recently"]') !== null) === (where === "recent"))
    .map((b) => within(b).queryByRole("img")?.getAttribute("alt"))
    .filter(Boolean);
const footer = () => screen.getByRole("complementary").lastElementChild;

beforeEach(() => {
  goLiveWatch.reset();
  net = scriptFetch({ "*": HOLD });
  answered.clear();
  stores.addStream.mockReset();
  stores.streams = [];
  stores.isAtMaxCapacity = false;
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
  consoleError.mockRestore();
});

describe("FollowedSidebar", () => {
  it("pages with the cursor, looks users up once per page and sorts all rows by viewers", async () => {
    const first = Array.from({ length: 100 }, (_, i) => stream(`a${i}`, 1000 + i));
    // b0 and b1 tie with each other and with a5; arrival order decides among them.
    const second = Array.from({ length: 50 }, (_, i) => stream(`b${i}`, i < 2 ? 1005 : 5000 + i));
    render(<FollowedSidebar isOpen onClose={() => {}} />);
    expect(screen.getByRole("status")).toBeInTheDocument();

    const page1 = await nextRequest();
    expect(page1.url.pathname).toBe("/helix/streams/followed");
    expect([...page1.url.searchParams.entries()]).toEqual([
      ["user_id", "42"],
      ["first", "100"],
    ]);
    expect(page1.headers.authorization).toBe("Bearer token-1");
    await answer(page1, 200, { data: first, pagination: { cursor: "cursor-1" } });

    const lookup1 = await nextRequest();
    expect(lookup1.url.pathname).toBe("/helix/users");
    expect(lookup1.url.searchParams.getAll("id")).toEqual(first.map((s) => s.user_id));
    await answer(lookup1, 200, users(first.map((s) => s.user_id)));

    const page2 = await nextRequest();
    expect([...page2.url.searchParams.entries()]).toEqual([
      ["user_id", "42"],
      ["first", "100"],
      ["after", "cursor-1"],
    ]);
    await answer(page2, 200, { data: second, pagination: {} });

    const lookup2 = await nextRequest();
    expect(lookup2.url.searchParams.getAll("id")).toEqual(second.map((s) => s.user_id));
    // One user is missing from the lookup: that row falls back to the default image.
    await answer(lookup2, 200, users(second.map((s) => s.user_id).filter((id) => id !== "b3")));

    const names = rowNames();
    expect(names).toHaveLength(150);
    expect(names.slice(0, 2)).toEqual(["Nameb49", "Nameb48"]);
    const tie = names.indexOf("Namea5");
    expect(names.slice(tie, tie + 3)).toEqual(["Namea5", "Nameb0", "Nameb1"]);
    expect(names.at(-1)).toBe("Namea0");
    expect(screen.getByAltText("Nameb3")).toHaveAttribute("src", DEFAULT_IMAGE);
    expect(screen.getByAltText("Namea7")).toHaveAttribute("src", "https://img.test/a7.png");
    expect(footer()).toHaveTextContent("150 channels live");
    expect(net.fetch).toHaveBeenCalledTimes(4);
  });

  it.each([
    [[], "No followed channels are live", "0 channels live", 1],
    [[stream("1", 5)], null, "1 channel live", 2],
    [[stream("1", 5), stream("2", 7)], null, "2 channels live", 2],
  ])("with %j live: body %s, footer %s, %d requests", async (data, empty, count, requests) => {
    render(<FollowedSidebar isOpen onClose={() => {}} />);
    await answer(await nextRequest(), 200, { data, pagination: { cursor: "" } });
    if (data.length > 0) await answer(await nextRequest(), 200, users(data.map((s) => s.user_id)));
    if (empty) expect(screen.getByText(empty)).toBeInTheDocument();
    expect(footer()).toHaveTextContent(count);
    expect(net.fetch).toHaveBeenCalledTimes(requests);
  });

  it("draws a row from the stream and adds the channel with its profile image", async () => {
    render(<FollowedSidebar isOpen onClose={() => {}} />);
    await answer(await nextRequest(), 200, {
      data: [stream("1", 1_250, { game_name: "" }), stream("2", 999)],
      pagination: {},
    });
    // A refused lookup is no failure: the rows use the default image.
    await answer(await nextRequest(), 500, {});
    const row = screen.getByRole("button", { name: /Name1/ });
    expect(row).toHaveTextContent("Name1Just Chatting1.3K");
    expect(within(row).getByRole("img")).toHaveAttribute("src", DEFAULT_IMAGE);

    fireEvent.click(row);
    expect(stores.addStream).toHaveBeenCalledWith({
      id: "1",
      broadcaster_login: "login1",
      display_name: "Name1",
      thumbnail_url: DEFAULT_IMAGE,
      is_live: true,
      game_name: "",
      title: "Title 1",
    });
    expect(consoleError).not.toHaveBeenCalled();
  });

  it.each([
    ["a channel already open", false, ["Name2"], "2 channels live"],
    ["nine streams open", true, ["Name1", "Name2"], "Max 9 streams reached"],
  ])("disables rows for %s", async (_case, full, disabled, footerText) => {
    stores.isAtMaxCapacity = full;
    stores.streams = [{ id: "e1", isActive: true, channel: { ...stream("2", 0), id: "2" } as never }];
    render(<FollowedSidebar isOpen onClose={() => {}} />);
    await answer(await nextRequest(), 200, { data: [stream("1", 10), stream("2", 5)] });
    await answer(await nextRequest(), 200, users(["1", "2"]));
    for (const name of ["Name1", "Name2"]) {
      const row = screen.getByRole("button", { name: new RegExp(name) });
      if (disabled.includes(name)) expect(row).toBeDisabled();
      else expect(row).toBeEnabled();
      fireEvent.click(row);
    }
    expect(stores.addStream).toHaveBeenCalledTimes(2 - disabled.length);
    expect(footer()).toHaveTextContent(footerText);
  });

  it("reports a failed load, and Retry shows the new list", async () => {
    render(<FollowedSidebar isOpen onClose={() => {}} />);
    await answer(await nextRequest(), 503, {});
    expect(screen.getByText("Failed to load followed channels")).toBeInTheDocument();
    expect(consoleError).toHaveBeenCalledWith(
      "Error fetching followed channels:",
      new Error("Failed to fetch live followed streams"),
    );

    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(screen.getByRole("status")).toBeInTheDocument();
    await answer(await nextRequest(), 200, { data: [stream("1", 3)] });
    await answer(await nextRequest(), 200, users(["1"]));
    expect(screen.queryByText("Failed to load followed channels")).toBeNull();
    expect(rowNames()).toEqual(["Name1"]);
  });

  it("fails the load when the users lookup cannot be read", async () => {
    render(<FollowedSidebar isOpen onClose={() => {}} />);
    await answer(await nextRequest(), 200, { data: [stream("1", 3)] });
    await act(() => nextRequest().then((r) => r.fail(new TypeError("Failed to fetch"))));
    await act(async () => {});
    expect(screen.getByText("Failed to load followed channels")).toBeInTheDocument();
    expect(consoleError).toHaveBeenCalledWith("Error fetching followed channels:", new TypeError("Failed to fetch"));
  });

  it("reloads on every opening, shows the spinner meanwhile, and keeps only the latest load's list", async () => {
    const onClose = vi.fn();
    const { rerender } = render(<FollowedSidebar isOpen onClose={onClose} />);
    await answer(await nextRequest(), 200, { data: [stream("first", 1)] });
    await answer(await nextRequest(), 200, users(["first"]));
    expect(rowNames()).toEqual(["Namefirst"]);

    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    rerender(<FollowedSidebar isOpen={false} onClose={onClose} />);
    expect(screen.queryByRole("complementary")).toBeNull();

    // Two quick reopenings: two loads under way side by side.
    rerender(<FollowedSidebar isOpen onClose={onClose} />);
    const older = await nextRequest();
    rerender(<FollowedSidebar isOpen={false} onClose={onClose} />);
    rerender(<FollowedSidebar isOpen onClose={onClose} />);
    const newer = await nextRequest();
    expect(screen.getByRole("status")).toBeInTheDocument();
    expect(rowNames()).toEqual([]);
    // The footer still counts the previous load while the new one runs.
    expect(footer()).toHaveTextContent("1 channel live");

    await answer(newer, 200, { data: [stream("new", 1)] });
    await answer(await nextRequest(), 200, users(["new"]));
    await answer(older, 200, { data: [stream("old", 1)] });
    await answer(await nextRequest(), 200, users(["old"]));
    expect(rowNames()).toEqual(["Namenew"]);
    // Between the first look and the latest, "new" went live; the outrun load's "old" tells nothing.
    expect(rowNames("recent")).toEqual(["Namenew"]);

    // A newer load's list is not replaced by an older load's failure either.
    rerender(<FollowedSidebar isOpen={false} onClose={onClose} />);
    rerender(<FollowedSidebar isOpen onClose={onClose} />);
    const failing = await nextRequest();
    rerender(<FollowedSidebar isOpen={false} onClose={onClose} />);
    rerender(<FollowedSidebar isOpen onClose={onClose} />);
    const fine = await nextRequest();
    await answer(fine, 200, { data: [stream("fine", 1)] });
    await answer(await nextRequest(), 200, users(["fine"]));
    await answer(failing, 500, {});
    expect(rowNames()).toEqual(["Namefine"]);
    expect(screen.queryByText("Failed to load followed channels")).toBeNull();
  });
});
