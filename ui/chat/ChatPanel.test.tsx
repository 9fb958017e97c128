import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EMPTY_DECOR } from "./decorations/chatDecorations";
import { prepareLine, type ChatLine } from "./feed/chatLine";
import { scriptFetch, type Answer } from "../testing/scriptedFetch";

const feed = vi.hoisted(() => ({
  messages: [] as ChatLine[],
  isConnected: true,
  error: null as string | null,
  sendMessage: vi.fn(async (_text: string) => {}),
  clearMessages: () => {},
}));
vi.mock("./feed/useChatFeed", () => ({ useChatFeed: () => feed }));
vi.mock("./decorations/useTwitchEmotes", () => ({
  useTwitchEmotes: () => ({
    loading: false,
    categories: [{ name: "Global", emotes: [{ id: "25", name: "Kappa", url: "http://img/25" }] }],
  }),
}));
const token = vi.hoisted(() => ({ value: "tok" as string | null }));
vi.mock("../shell/tokenStore", () => ({
  ACCESS_TOKEN_KEY: "twitch_access_token",
  tokenStore: { get: (key: string) => (key === "twitch_access_token" ? token.value : null) },
}));

import { ChatPanel } from "./ChatPanel";
import { chatMessage, shownSource } from "./testing/chatMessage";
import { chatSettings } from "./settings/chatSettings";
import { setHelixTokenSource } from "../lib/helix";
import { createStreamSetStore, StreamProvider, type StreamSetStore } from "../wall/StreamProvider";
import { channel as wallChannel } from "../testing/channel";

// As in the feed, a message is prepared once and the same line is held from then on.
const lines = new Map<string, ChatLine>();
function chat(id: string): ChatLine {
  let line = lines.get(id);
  if (!line) {
    line = prepareLine(chatMessage(id, { fragments: [{ type: "text", text: `text ${id}` }] }), EMPTY_DECOR, null);
    lines.set(id, line);
  }
  return line;
}

// Live for 65 minutes at whatever time the request goes out.
const live: Answer = () => ({
  json: { data: [{ viewer_count: 1250, started_at: new Date(Date.now() - 3_900_000).toISOString() }] },
});
let net: ReturnType<typeof scriptFetch>;

beforeEach(() => {
  feed.messages = [];
  feed.isConnected = true;
  feed.error = null;
  feed.sendMessage.mockClear();
  token.value = "tok";
  net = scriptFetch({ "GET /helix/streams": live });
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** The chat list, 700 px taller than its visible part, whose scrolls the test makes by hand. */
function measuredList() {
  const list = screen.getByTestId("chat-list");
  const scrollTo = vi.fn();
  Object.assign(list, { scrollTo });
  Object.defineProperty(list, "scrollHeight", { configurable: true, value: 1000 });
  Object.defineProperty(list, "clientHeight", { configurable: true, value: 300 });
  return { list, scrollTo };
}
const input = () => screen.getByPlaceholderText("Message");
const sendButton = () => screen.getByRole("button", { name: "Send" });
const emoteButton = () => screen.getByRole("button", { name: "Emotes" });

describe("ChatPanel", () => {
  it("disables the input bar and shows no waiting text while not connected", () => {
    feed.isConnected = false;
    render(<ChatPanel channel="ana" broadcasterId="100" />);
    expect(input()).toBeDisabled();
    expect(emoteButton()).toBeDisabled();
    expect(sendButton()).toBeDisabled();
    expect(screen.queryByText("Waiting for messages...")).toBeNull();
  });

  it("shows the waiting text and the error strip", () => {
    feed.error = "Chat connection error";
    render(<ChatPanel channel="ana" broadcasterId="100" />);
    expect(screen.getByText("Waiting for messages...")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent("Chat connection error");
  });

  it("asks Helix nothing about the stream: the tile's statistics are its one poll", async () => {
    vi.useFakeTimers();
    const { unmount } = render(<ChatPanel channel="ana" broadcasterId="100" />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(180_000);
    });
    expect(net.calls.filter((call) => call.path.startsWith("/helix/streams"))).toEqual([]);
    unmount();
  });

  it("inserts picked emotes with blanks and sends the untrimmed text", async () => {
    render(<ChatPanel channel="ana" broadcasterId="100" />);
    fireEvent.change(input(), { target: { value: "hi" } });
    fireEvent.click(emoteButton());
    fireEvent.click(screen.getByRole("button", { name: "Kappa" }));
    expect(input()).toHaveValue("hi Kappa ");
    expect(input()).toHaveFocus();
    expect(screen.getByRole("dialog", { name: "Emotes" })).toBeInTheDocument();

    await act(async () => {
      fireEvent.click(sendButton());
    });
    expect(feed.sendMessage).toHaveBeenCalledWith("hi Kappa ");
    expect(input()).toHaveValue("");
    expect(screen.queryByRole("dialog", { name: "Emotes" })).toBeNull();
  });

  it("refuses to send a blank input", async () => {
    render(<ChatPanel channel="ana" broadcasterId="100" />);
    fireEvent.change(input(), { target: { value: "   " } });
    expect(sendButton()).toBeDisabled();
    await act(async () => {
      fireEvent.submit(input().closest("form")!);
    });
    expect(feed.sendMessage).not.toHaveBeenCalled();
  });

  it("shows 'Scroll to bottom' once 50 px are left below, and follows again after a click", () => {
    feed.messages = [chat("a"), chat("b")];
    render(<ChatPanel channel="ana" broadcasterId="100" />);
    const { list, scrollTo } = measuredList();

    const scrollToLeaving = (below: number) => {
      fireEvent.wheel(list, { deltaY: -100 });
      list.scrollTop = 700 - below;
      fireEvent.scroll(list);
    };
    scrollToLeaving(49);
    expect(screen.queryByRole("button", { name: "Scroll to bottom" })).toBeNull();
    scrollToLeaving(50);
    const button = screen.getByRole("button", { name: "Scroll to bottom" });

    fireEvent.click(button);
    expect(screen.queryByRole("button", { name: "Scroll to bottom" })).toBeNull();
    expect(scrollTo).toHaveBeenLastCalledWith({ top: 700, behavior: "smooth" });
  });

  it("puts every message on the page once, also when a slow frame brings more than the window holds", () => {
    const ids = Array.from({ length: 400 }, (_, i) => `m${i}`);
    feed.messages = ids.slice(0, 10).map(chat);
    const { rerender, container } = render(<ChatPanel channel="ana" broadcasterId="100" />);
    const seen = new Set<string>();
    const look = () =>
      container.querySelectorAll<HTMLElement>("[data-message-id]").forEach((row) => seen.add(row.dataset.messageId!));
    look();
    // 150 rows at once (far more than two screens of 28 px rows), then a steady trickle.
    for (const upTo of [160, 161, 170, 400]) {
      feed.messages = ids.slice(0, upTo).map(chat);
      rerender(<ChatPanel channel="ana" broadcasterId="100" />);
      look();
    }
    expect(ids.filter((id) => !seen.has(id))).toEqual([]);
    // Once drawn, the window is back to its usual size.
    rerender(<ChatPanel channel="ana" broadcasterId="100" />);
    expect(container.querySelectorAll("[data-message-id]").length).toBeLessThan(100);
  });

  it("keeps drawn rows in place when older messages fall off the top of a full feed", () => {
    const ids = Array.from({ length: 501 }, (_, i) => `m${i}`);
    feed.messages = ids.slice(0, 500).map(chat);
    const { rerender, container } = render(<ChatPanel channel="ana" broadcasterId="100" />);
    const offsetOf = (id: string) => {
      const row = container.querySelector<HTMLElement>(`[data-message-id="${id}"]`)!;
      const rows = row.parentElement!;
      const above = [...rows.children].indexOf(row);
      // Every row is 28 px here: test DOMs do not lay out, so none is measured.
      return parseFloat(rows.style.paddingTop) + 28 * above;
    };
    const before = offsetOf("m499");

    feed.messages = ids.slice(1).map(chat);
    rerender(<ChatPanel channel="ana" broadcasterId="100" />);
    const after = offsetOf("m499");
    expect(screen.getByText("text m500")).toBeInTheDocument();
    // m0 fell off and m500 came in, yet m499 sits exactly where it was.
    expect(after).toBe(before);
    expect(before).toBeGreaterThan(0);
  });

  it("leaves the bottom for a scroll up that no input on the list announced, even right after its own follow", () => {
    feed.messages = [chat("a")];
    const { rerender } = render(<ChatPanel channel="ana" broadcasterId="100" />);
    const { list, scrollTo } = measuredList();

    feed.messages = [chat("a"), chat("b")];
    rerender(<ChatPanel channel="ana" broadcasterId="100" />);
    expect(scrollTo).toHaveBeenLastCalledWith({ top: 700, behavior: "auto" });
    list.scrollTop = 700;
    fireEvent.scroll(list);

    // A page-up whose key press went to the page rather than the list (a press on the
    // list's scroll bar leaves the focus where it was), a moment after the panel's own
    // jump: the list moves up and the panel must let it be.
    fireEvent.pointerDown(list);
    fireEvent.pointerUp(list);
    fireEvent.keyDown(document.body, { key: "PageUp" });
    list.scrollTop = 440;
    fireEvent.scroll(list);
    expect(screen.getByRole("button", { name: "Scroll to bottom" })).toBeInTheDocument();

    scrollTo.mockClear();
    feed.messages = [chat("a"), chat("b"), chat("c")];
    rerender(<ChatPanel channel="ana" broadcasterId="100" />);
    expect(scrollTo).not.toHaveBeenCalled();
  });

  it("keeps held rows still under a reader and leaves no blank space above the oldest held row", () => {
    const ROW = 28; // test DOMs do not lay out, so every row keeps the first guess
    const ids = Array.from({ length: 3500 }, (_, i) => `m${i}`);
    let start = 0;
    feed.messages = ids.slice(0, 500).map(chat);
    const { rerender, container } = render(<ChatPanel channel="ana" broadcasterId="100" />);
    const list = screen.getByTestId("chat-list");
    const rows = () => container.querySelector<HTMLElement>("[data-message-id]")!.parentElement!;
    const pad = (side: "paddingTop" | "paddingBottom") => parseFloat(rows().style[side]) || 0;
    Object.assign(list, { scrollTo: vi.fn() });
    Object.defineProperty(list, "clientHeight", { configurable: true, value: 300 });
    Object.defineProperty(list, "scrollHeight", {
      configurable: true,
      get: () => pad("paddingTop") + pad("paddingBottom") + rows().children.length * ROW,
    });
    /** Where a drawn row sits in the visible part of the list. */
    const onScreen = (id: string) => {
      const row = container.querySelector<HTMLElement>(`[data-message-id="${id}"]`);
      if (!row) return null;
      return pad("paddingTop") + ROW * [...rows().children].indexOf(row) - list.scrollTop;
    };
    const advance = (count: number, step: number) => {
      for (let n = 0; n < count; n += step) {
        start += step;
        feed.messages = ids.slice(start, start + 500).map(chat);
        rerender(<ChatPanel channel="ana" broadcasterId="100" />);
      }
    };

    // The reader scrolls up to the 400th message.
    fireEvent.wheel(list, { deltaY: -100 });
    list.scrollTop = 400 * ROW;
    fireEvent.scroll(list);
    expect(screen.getByRole("button", { name: "Scroll to bottom" })).toBeInTheDocument();
    const seen = onScreen("m400");
    expect(seen).toBe(0);

    // 300 older messages fall off the top; the rows under the reader stay put.
    advance(300, 50);
    expect(onScreen("m400")).toBe(seen);

    // Thousands more: everything the reader saw is gone. Scrolling to the very top
    // shows the oldest message still held, with nothing blank above it.
    advance(2700, 100);
    list.scrollTop = 0;
    fireEvent.scroll(list);
    expect(pad("paddingTop")).toBe(0);
    expect(rows().children[0]).toHaveAttribute("data-message-id", `m${start}`);
    expect(list.scrollHeight).toBeLessThanOrEqual(500 * ROW);
  });

  it("takes a move of the list that no input explains for the engine's, and goes back to the end", () => {
    // Far from any input the tests before made.
    let now = performance.now() + 60_000;
    vi.spyOn(performance, "now").mockImplementation(() => now);
    feed.messages = [chat("a")];
    const { rerender } = render(<ChatPanel channel="ana" broadcasterId="100" />);
    const { list, scrollTo } = measuredList();
    const button = () => screen.queryByRole("button", { name: "Scroll to bottom" });

    feed.messages = [chat("a"), chat("b")];
    rerender(<ChatPanel channel="ana" broadcasterId="100" />);
    expect(scrollTo).toHaveBeenLastCalledWith({ top: 700, behavior: "auto" });
    list.scrollTop = 700;
    fireEvent.scroll(list);

    // Content shorter for one layout clamped the offset 72 px back; then it grew again.
    now += 64;
    scrollTo.mockClear();
    list.scrollTop = 628;
    fireEvent.scroll(list);
    expect(button()).toBeNull();
    expect(scrollTo).toHaveBeenLastCalledWith({ top: 700, behavior: "auto" });
    list.scrollTop = 700;
    fireEvent.scroll(list);

    // A scroll bar held still for a while, then dragged: the user's, however long the rest.
    fireEvent.pointerDown(list);
    now += 5_000;
    list.scrollTop = 500;
    fireEvent.scroll(list);
    expect(button()).not.toBeNull();
    fireEvent.pointerUp(list);
    vi.restoreAllMocks();
  });

  describe("when the wall around the list changes", () => {
    /** A resize observer the test reports sizes to, as the browser would after a layout. */
    let observed: Array<{ callback: ResizeObserverCallback; targets: Set<Element> }>;
    beforeEach(() => {
      observed = [];
      vi.stubGlobal(
        "ResizeObserver",
        class {
          private entry: { callback: ResizeObserverCallback; targets: Set<Element> };
          constructor(callback: ResizeObserverCallback) {
            this.entry = { callback, targets: new Set() };
            observed.push(this.entry);
          }
          observe(target: Element) {
            this.entry.targets.add(target);
          }
          unobserve(target: Element) {
            this.entry.targets.delete(target);
          }
          disconnect() {
            this.entry.targets.clear();
          }
        },
      );
    });
    const laidOut = (target: Element) => {
      const entry = { target, contentRect: { height: 300 } } as unknown as ResizeObserverEntry;
      for (const { callback, targets } of observed) if (targets.has(target)) callback([entry], {} as ResizeObserver);
    };
    const sized = (list: HTMLElement, width: number, height: number) => {
      Object.defineProperty(list, "clientWidth", { configurable: true, value: width });
      Object.defineProperty(list, "clientHeight", { configurable: true, value: height });
    };

    /** A following list at its end, 400 px wide, with time the test moves. */
    function followingList() {
      let now = performance.now() + 60_000;
      vi.spyOn(performance, "now").mockImplementation(() => now);
      feed.messages = [chat("a")];
      const { rerender } = render(
        <>
          <ChatPanel channel="ana" broadcasterId="100" />
          <button type="button">Remove stream</button>
        </>,
      );
      const { list, scrollTo } = measuredList();
      sized(list, 400, 300);
      laidOut(list);
      feed.messages = [chat("a"), chat("b")];
      rerender(
        <>
          <ChatPanel channel="ana" broadcasterId="100" />
          <button type="button">Remove stream</button>
        </>,
      );
      list.scrollTop = 700;
      fireEvent.scroll(list);
      now += 2_000;
      scrollTo.mockClear();
      const grow = () => {
        feed.messages = [...feed.messages, chat(`m${feed.messages.length}`)];
        rerender(
          <>
            <ChatPanel channel="ana" broadcasterId="100" />
            <button type="button">Remove stream</button>
          </>,
        );
      };
      return { list, scrollTo, grow, later: (ms: number) => (now += ms) };
    }
    const button = () => screen.queryByRole("button", { name: "Scroll to bottom" });

    const press = (target: Element) => {
      fireEvent.pointerDown(target);
      fireEvent.pointerUp(target);
    };
    it.each<[string, boolean, (list: HTMLElement) => void]>([
      ["a click on Remove stream outside the list", true, () => press(screen.getByText("Remove stream"))],
      ["the wall's G with the focus in the list", true, (list) => fireEvent.keyDown(list, { key: "g" })],
      ["a click into the list, then the list laid out shorter", true, (list) => (press(list), sized(list, 400, 200))],
      ["a click into the list, its size the same", true, (list) => press(list)],
      [
        "a click on the list's scroll bar",
        false,
        (list) => {
          list.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, clientX: 405, clientY: 100 }));
          list.dispatchEvent(new MouseEvent("pointerup", { bubbles: true, clientX: 405, clientY: 100 }));
        },
      ],
      ["the wheel over the list", false, (list) => fireEvent.wheel(list, { deltaY: -100 })],
      ["Page Up with the focus in the list", false, (list) => fireEvent.keyDown(list, { key: "PageUp" })],
    ])("after %s, a scroll 300 px up that the panel did not make: still following %s", (_, follows, input) => {
      const { list, scrollTo, grow, later } = followingList();
      input(list);
      later(50);
      list.scrollTop = 400;
      fireEvent.scroll(list);
      expect(button() === null).toBe(follows);
      // The next message brings a following list to its end, and leaves a list the user moved alone.
      later(1_000);
      scrollTo.mockClear();
      grow();
      if (follows) expect(scrollTo).toHaveBeenLastCalledWith(expect.objectContaining({ top: 1000 - list.clientHeight }));
      else expect(scrollTo).not.toHaveBeenCalled();
    });

    it("goes back to its end when it is laid out again with no scroll event, unless the reader left it", () => {
      const { list, scrollTo, later } = followingList();
      // Made shorter: the offset stays, so the end is now 100 px below.
      sized(list, 400, 200);
      laidOut(list);
      expect(scrollTo).toHaveBeenLastCalledWith(expect.objectContaining({ top: 800 }));
      list.scrollTop = 800;
      fireEvent.scroll(list);

      // Its rows grew (another text size): the end moved down by 200 px.
      later(2_000);
      Object.defineProperty(list, "scrollHeight", { configurable: true, value: 1200 });
      laidOut(list.querySelector("[data-row-spacer]")!);
      expect(scrollTo).toHaveBeenLastCalledWith(expect.objectContaining({ top: 1000 }));
      list.scrollTop = 1000;
      fireEvent.scroll(list);

      // The reader scrolls up; a later relayout leaves the list where the reader put it.
      later(2_000);
      fireEvent.wheel(list, { deltaY: -100 });
      list.scrollTop = 500;
      fireEvent.scroll(list);
      expect(button()).not.toBeNull();
      scrollTo.mockClear();
      later(2_000);
      sized(list, 300, 200);
      laidOut(list);
      expect(scrollTo).not.toHaveBeenCalled();
      expect(button()).not.toBeNull();
    });
  });

  it("keeps following through its own scrolling and lets the user's wheel take over", () => {
    feed.messages = [chat("a")];
    const { rerender } = render(<ChatPanel channel="ana" broadcasterId="100" />);
    const { list, scrollTo } = measuredList();

    // A burst left the end a whole screen away: the panel jumps rather than glides.
    feed.messages = [chat("a"), chat("b")];
    rerender(<ChatPanel channel="ana" broadcasterId="100" />);
    expect(scrollTo).toHaveBeenLastCalledWith({ top: 700, behavior: "auto" });

    // A step of the panel's own scrolling that is 60 px short of the end keeps it following.
    list.scrollTop = 640;
    fireEvent.scroll(list);
    expect(screen.queryByRole("button", { name: "Scroll to bottom" })).toBeNull();

    fireEvent.wheel(list, { deltaY: -100 });
    list.scrollTop = 600;
    fireEvent.scroll(list);
    expect(screen.getByRole("button", { name: "Scroll to bottom" })).toBeInTheDocument();

    // Left by the user, the list no longer moves for new messages.
    scrollTo.mockClear();
    feed.messages = [chat("a"), chat("b"), chat("c")];
    rerender(<ChatPanel channel="ana" broadcasterId="100" />);
    expect(scrollTo).not.toHaveBeenCalled();
  });
});

describe("ChatPanel reading aids", () => {
  const said = (id: string, user: { userId: string; userName: string; userDisplayName: string }, text: string) =>
    prepareLine(chatMessage(id, { ...user, fragments: [{ type: "text", text }] }), EMPTY_DECOR, null);
  const ana = { userId: "7", userName: "ana", userDisplayName: "Ana" };
  const bob = { userId: "8", userName: "bob", userDisplayName: "Bob" };

  beforeEach(() => {
    // jsdom has no pointer events; this one carries the pointer's type and place as browsers' do.
    class PointerEvent extends MouseEvent {
      readonly pointerType: string;
      constructor(type: string, init: PointerEventInit = {}) {
        super(type, init);
        this.pointerType = init.pointerType ?? "mouse";
      }
    }
    vi.stubGlobal("PointerEvent", PointerEvent);
  });
  afterEach(() => {
    chatSettings().update({ showTimestamps: false, animateEmotes: null });
  });

  it("stops following while the pointer rests on the list, counts what arrived, and catches up on leaving", () => {
    feed.messages = [chat("a")];
    const { rerender } = render(<ChatPanel channel="ana" broadcasterId="100" />);
    const { list, scrollTo } = measuredList();
    const grow = (...ids: string[]) => {
      feed.messages = [...feed.messages, ...ids.map(chat)];
      rerender(<ChatPanel channel="ana" broadcasterId="100" />);
    };

    fireEvent.pointerEnter(list, { pointerType: "mouse" });
    expect(screen.getByTestId("chat-paused")).toHaveTextContent(/^Paused$/);
    scrollTo.mockClear();
    grow("b", "c");
    grow("d");
    expect(scrollTo).not.toHaveBeenCalled();
    expect(screen.getByTestId("chat-paused")).toHaveTextContent("Paused · 3 new");
    // Paused is not scrolled away: no "Scroll to bottom" beside it.
    expect(screen.queryByRole("button", { name: "Scroll to bottom" })).toBeNull();

    fireEvent.pointerLeave(list, { pointerType: "mouse" });
    expect(screen.queryByTestId("chat-paused")).toBeNull();
    expect(scrollTo).toHaveBeenLastCalledWith({ top: 700, behavior: "auto" });

    // A pause again counts from nothing.
    fireEvent.pointerEnter(list, { pointerType: "mouse" });
    grow("e");
    expect(screen.getByTestId("chat-paused")).toHaveTextContent("Paused · 1 new");
  });

  it("follows again after 'Scroll to bottom' though the pointer rests on the list, until it moves", () => {
    feed.messages = [chat("a")];
    render(<ChatPanel channel="ana" broadcasterId="100" />);
    const { list, scrollTo } = measuredList();
    fireEvent.pointerEnter(list, { clientX: 50, clientY: 250 });
    fireEvent.wheel(list, { deltaY: -100 });
    list.scrollTop = 400;
    fireEvent.scroll(list);
    // The pointer goes onto the button (off the list) and clicks it; the button goes
    // and the browser reports the list under the resting pointer.
    fireEvent.pointerLeave(list, { clientX: 150, clientY: 240 });
    fireEvent.click(screen.getByRole("button", { name: "Scroll to bottom" }), { clientX: 150, clientY: 240 });
    fireEvent.pointerEnter(list, { clientX: 150, clientY: 240 });
    fireEvent.pointerMove(list, { clientX: 150, clientY: 240 });
    expect(screen.queryByTestId("chat-paused")).toBeNull();
    expect(scrollTo).toHaveBeenLastCalledWith({ top: 700, behavior: "smooth" });
    fireEvent.pointerMove(list, { clientX: 151.5, clientY: 240 });
    expect(screen.queryByTestId("chat-paused")).toBeNull();
    fireEvent.pointerMove(list, { clientX: 160, clientY: 240 });
    expect(screen.getByTestId("chat-paused")).toBeInTheDocument();
  });

  it("does not pause for a list the layout moved under a resting pointer, only once the pointer moves", () => {
    feed.messages = [chat("a")];
    render(
      <>
        <ChatPanel channel="ana" broadcasterId="100" />
        <button type="button">Remove stream</button>
      </>,
    );
    const list = screen.getByTestId("chat-list");
    // The pointer goes to another tile's "Remove stream" and clicks; that tile goes and
    // this list takes its place under the pointer, which the browser reports as entered.
    const remove = screen.getByText("Remove stream");
    fireEvent.pointerMove(remove, { clientX: 380, clientY: 12 });
    fireEvent.pointerDown(remove, { clientX: 380, clientY: 12 });
    fireEvent.pointerEnter(list, { clientX: 380, clientY: 12 });
    fireEvent.pointerMove(list, { clientX: 380, clientY: 12 });
    expect(screen.queryByTestId("chat-paused")).toBeNull();
    fireEvent.pointerMove(list, { clientX: 381, clientY: 12 });
    expect(screen.getByTestId("chat-paused")).toBeInTheDocument();
  });

  it("keeps following a paused list when rows fall off its top just after a click on it", () => {
    feed.messages = ["a", "b", "c", "d", "e", "f"].map(chat);
    const { rerender } = render(<ChatPanel channel="ana" broadcasterId="100" />);
    const { list } = measuredList();
    // Short enough that the oldest rows held are within reach of the visible part.
    Object.defineProperty(list, "scrollHeight", { configurable: true, value: 500 });
    list.scrollTop = 200;
    fireEvent.scroll(list);
    // A click on its scroll bar, which may explain a scroll for a while after.
    fireEvent.pointerEnter(list, { clientX: 405, clientY: 150 });
    fireEvent.pointerDown(list, { clientX: 405, clientY: 150 });
    fireEvent.pointerUp(list, { clientX: 405, clientY: 150 });
    // A full feed: two rows fall off the top as two arrive. The list moves its offset
    // up by their height to keep the view still, and that scroll is not the click's.
    feed.messages = [...feed.messages.slice(2), chat("g"), chat("h")];
    rerender(<ChatPanel channel="ana" broadcasterId="100" />);
    expect(list.scrollTop).toBeLessThan(200);
    fireEvent.scroll(list);
    fireEvent.pointerLeave(list, { clientX: 8, clientY: 34 });
    expect(screen.queryByTestId("chat-paused")).toBeNull();
    expect(screen.queryByRole("button", { name: "Scroll to bottom" })).toBeNull();
  });

  it("never pauses while the user types, and a touch is no hover", () => {
    feed.messages = [chat("a")];
    const { rerender } = render(<ChatPanel channel="ana" broadcasterId="100" />);
    const { list, scrollTo } = measuredList();

    fireEvent.pointerEnter(list, { pointerType: "touch" });
    expect(screen.queryByTestId("chat-paused")).toBeNull();
    fireEvent.pointerLeave(list, { pointerType: "touch" });

    // Typing in the field (of this tile or any other) with the pointer left on the list.
    input().focus();
    fireEvent.pointerEnter(list, { pointerType: "mouse" });
    fireEvent.pointerMove(list, { pointerType: "mouse" });
    expect(screen.queryByTestId("chat-paused")).toBeNull();
    feed.messages = [chat("a"), chat("b")];
    rerender(<ChatPanel channel="ana" broadcasterId="100" />);
    expect(scrollTo).toHaveBeenLastCalledWith({ top: 700, behavior: "auto" });

    // Focus leaves the field and the pointer moves: paused. Focus back into a field: moving again.
    input().blur();
    fireEvent.pointerMove(list, { pointerType: "mouse", clientX: 20, clientY: 30 });
    expect(screen.getByTestId("chat-paused")).toBeInTheDocument();
    act(() => input().focus());
    expect(screen.queryByTestId("chat-paused")).toBeNull();
  });

  it("starts each row with its local time once timestamps are on", () => {
    const at = new Date(2026, 11, 17, 9, 5);
    feed.messages = [prepareLine(chatMessage("a", { timestamp: at }), EMPTY_DECOR, null)];
    render(<ChatPanel channel="ana" broadcasterId="100" />);
    expect(screen.queryByText("09:05")).toBeNull();
    act(() => chatSettings().update({ showTimestamps: true }));
    expect(screen.getByText("09:05")).toBeInTheDocument();
  });

  it("completes emote names and recent chatters' names with Tab", () => {
    feed.messages = [said("a", ana, "hi"), said("b", bob, "yo")];
    render(<ChatPanel channel="ana" broadcasterId="100" />);
    const field = input();
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: "Kap", selectionStart: 3 } });
    fireEvent.keyDown(field, { key: "Tab" });
    expect(field).toHaveValue("Kappa ");

    fireEvent.change(field, { target: { value: "Kappa @", selectionStart: 7 } });
    fireEvent.keyDown(field, { key: "Tab" });
    expect(field).toHaveValue("Kappa @Bob ");
    fireEvent.keyDown(field, { key: "Tab" });
    expect(field).toHaveValue("Kappa @Ana ");
    fireEvent.keyDown(field, { key: "Tab", shiftKey: true });
    expect(field).toHaveValue("Kappa @Bob ");
  });

  describe("the user card", () => {
    let store: StreamSetStore;
    let dropSource: () => void;
    beforeEach(() => {
      store = createStreamSetStore();
      dropSource = setHelixTokenSource({ current: () => "tok", renew: async () => null });
    });
    afterEach(() => dropSource());
    const renderPanel = () =>
      render(
        <StreamProvider store={store}>
          <ChatPanel channel="ana" broadcasterId="100" />
        </StreamProvider>,
      );
    const nameIn = (id: string) =>
      within(document.querySelector<HTMLElement>(`[data-message-id="${id}"]`)!).getByRole("button", { name: /Ana|Bob/ });

    it("shows the sender's recent messages here, mentions them, and closes on Escape", () => {
      feed.messages = [said("a", ana, "first"), said("b", bob, "other"), said("c", ana, "second")];
      renderPanel();
      fireEvent.click(nameIn("b"));
      expect(screen.getByRole("dialog", { name: "Bob's card" })).toBeInTheDocument();
      // Another name opens that user's card instead.
      fireEvent.pointerDown(nameIn("c"));
      fireEvent.click(nameIn("c"));
      const card = screen.getByRole("dialog", { name: "Ana's card" });
      const items = within(card)
        .getAllByRole("listitem")
        .map((item) => item.textContent);
      expect(items).toEqual([expect.stringMatching(/first$/), expect.stringMatching(/second$/)]);
      // The list stays still while the card is open.
      expect(screen.getByTestId("chat-paused")).toBeInTheDocument();

      fireEvent.change(input(), { target: { value: "hello" } });
      fireEvent.click(within(card).getByRole("button", { name: "Mention" }));
      expect(input()).toHaveValue("hello @Ana ");
      expect(input()).toHaveFocus();
      expect(screen.queryByRole("dialog", { name: "Ana's card" })).toBeNull();

      fireEvent.click(nameIn("a"));
      fireEvent.keyDown(document, { key: "Escape" });
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(screen.queryByTestId("chat-paused")).toBeNull();
    });

    it("replies to a row or to the card's user: the next send names the message it answers, once", async () => {
      feed.messages = [said("a", ana, "first"), said("b", bob, "other"), said("c", ana, "second")];
      renderPanel();
      const replyIn = (id: string) =>
        within(document.querySelector<HTMLElement>(`[data-message-id="${id}"]`)!).getByRole("button", { name: "Reply" });
      fireEvent.click(replyIn("b"));
      expect(screen.getByTestId("chat-reply")).toHaveTextContent("Replying to @Bob");
      expect(input()).toHaveFocus();
      fireEvent.change(input(), { target: { value: "yes" } });
      await act(async () => fireEvent.click(sendButton()));
      expect(feed.sendMessage).toHaveBeenLastCalledWith("yes", "b");
      expect(screen.queryByTestId("chat-reply")).toBeNull();

      // The card answers the user's newest message; a cancelled reply sends a plain message.
      fireEvent.click(nameIn("a"));
      fireEvent.click(within(screen.getByRole("dialog", { name: "Ana's card" })).getByRole("button", { name: "Reply" }));
      expect(screen.getByTestId("chat-reply")).toHaveTextContent("Replying to @Ana");
      fireEvent.change(input(), { target: { value: "sure" } });
      await act(async () => fireEvent.click(sendButton()));
      expect(feed.sendMessage).toHaveBeenLastCalledWith("sure", "c");
      fireEvent.click(replyIn("a"));
      fireEvent.click(screen.getByRole("button", { name: "Cancel reply" }));
      fireEvent.change(input(), { target: { value: "plain" } });
      await act(async () => fireEvent.click(sendButton()));
      expect(feed.sendMessage).toHaveBeenLastCalledWith("plain");
    });

    it("draws emotes still or moving as chosen, in the rows and in the open card alike", () => {
      feed.messages = [
        prepareLine(
          chatMessage("a", { ...ana, fragments: [{ type: "emote", text: "Kappa", emoteId: "25" }] }),
          EMPTY_DECOR,
          null,
        ),
      ];
      renderPanel();
      fireEvent.click(nameIn("a"));
      const card = screen.getByRole("dialog", { name: "Ana's card" });
      const sources = () => ({
        row: shownSource(document.querySelector(`[data-message-id="a"] img`)),
        card: shownSource(within(card).getByRole("img", { name: "Kappa" })),
      });
      expect(sources()).toEqual({ row: expect.stringContaining("/default/"), card: expect.stringContaining("/default/") });
      act(() => chatSettings().update({ animateEmotes: false }));
      expect(sources()).toEqual({ row: expect.stringContaining("/static/"), card: expect.stringContaining("/static/") });
    });

    it("opens the sender's channel on the wall, and says so when it is there or the wall is full", async () => {
      net = scriptFetch({
        "GET /helix/users": {
          json: { data: [{ id: "7", login: "ana", display_name: "Ana", profile_image_url: "http://img/7" }] },
        },
        "GET /helix/streams": live,
      });
      feed.messages = [said("a", ana, "come see")];
      renderPanel();
      fireEvent.click(nameIn("a"));
      await act(async () => {
        fireEvent.click(screen.getByRole("button", { name: "Open channel" }));
      });
      expect(store.getState().streams.map((entry) => entry.channel)).toEqual([
        {
          id: "7",
          broadcaster_login: "ana",
          display_name: "Ana",
          thumbnail_url: "http://img/7",
          is_live: false,
          game_name: "",
          title: "",
        },
      ]);
      expect(net.calls.map((call) => call.path)).toContain("/helix/users?id=7");
      expect(screen.queryByRole("dialog")).toBeNull();

      fireEvent.click(nameIn("a"));
      expect(screen.getByRole("button", { name: "On the wall" })).toBeDisabled();
      fireEvent.keyDown(document, { key: "Escape" });

      act(() => {
        for (let i = 0; i < 8; i++) store.addStream(wallChannel(`w${i}`));
      });
      feed.messages = [said("a", ana, "come see"), said("b", bob, "me too")];
      cleanup();
      renderPanel();
      fireEvent.click(nameIn("b"));
      expect(screen.getByRole("button", { name: "Wall is full" })).toBeDisabled();
    });

    it("tells when Twitch cannot be reached or does not know the channel", async () => {
      vi.spyOn(console, "warn").mockImplementation(() => {});
      net = scriptFetch({
        "GET /helix/users": [{ status: 503, text: "{}" }, { json: { data: [] } }],
        "GET /helix/streams": live,
      });
      feed.messages = [said("a", ana, "hi")];
      renderPanel();
      fireEvent.click(nameIn("a"));
      await act(async () => {
        fireEvent.click(screen.getByRole("button", { name: "Open channel" }));
      });
      expect(screen.getByRole("alert")).toHaveTextContent("Could not reach Twitch; try again.");
      await act(async () => {
        fireEvent.click(screen.getByRole("button", { name: "Open channel" }));
      });
      expect(screen.getByRole("alert")).toHaveTextContent("Twitch does not know this channel.");
      expect(store.getState().streams).toEqual([]);
    });
  });
});
