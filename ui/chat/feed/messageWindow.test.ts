import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../connection/eventSubFrames";
import { FeedLines, MAX_MESSAGES, appendMessage } from "./messageWindow";
import { chatMessage } from "../testing/chatMessage";

function message(id: string): ChatMessage {
  return chatMessage(id);
}

function ids(list: readonly ChatMessage[]): string[] {
  return list.map((m) => m.id);
}

describe("appendMessage", () => {
  it("drops a message whose id is held, also when delivered twice in a row", () => {
    let list: readonly ChatMessage[] = [];
    for (const id of ["a", "b", "b", "a", "c", "c"]) list = appendMessage(list, message(id));
    expect(ids(list)).toEqual(["a", "b", "c"]);
    // A duplicate leaves the very same list, so a view has nothing to redraw.
    expect(appendMessage(list, message("b"))).toBe(list);
  });

  it("keeps the newest 500 in order of arrival", () => {
    let list: readonly ChatMessage[] = [];
    for (let i = 0; i < MAX_MESSAGES + 3; i++) list = appendMessage(list, message(`m${i}`));
    expect(list).toHaveLength(500);
    expect(list[0].id).toBe("m3");
    expect(list[499].id).toBe(`m${MAX_MESSAGES + 2}`);
    // An id that fell off the window is new again.
    expect(ids(appendMessage(list, message("m0"))).slice(-2)).toEqual([`m${MAX_MESSAGES + 2}`, "m0"]);
  });
});

describe("FeedLines", () => {
  it("makes the list appendMessage makes, however the reads fall between the additions", () => {
    // Duplicates near and far, more than the window between two reads, a replaced list.
    const arrivals = [
      "a",
      "b",
      "b",
      "a",
      "c",
      ...Array.from({ length: MAX_MESSAGES + 5 }, (_, i) => `m${i}`),
      "m2",
      "m9",
      "c",
      "m600",
    ];
    for (const readEvery of [1, 3, 100, 1000]) {
      const feed = new FeedLines<ChatMessage>();
      let expected: readonly ChatMessage[] = [];
      arrivals.forEach((id, n) => {
        const next = appendMessage(expected, message(id));
        expect(feed.add(message(id)), `${id} read every ${readEvery}`).toBe(next !== expected);
        expected = next;
        if (n % readEvery === 0) expect(ids(feed.lines)).toEqual(ids(expected));
      });
      expect(ids(feed.lines), `read every ${readEvery}`).toEqual(ids(expected));
    }
  });

  it("reads the same list until something is added, and starts again from a list it is given", () => {
    const feed = new FeedLines<ChatMessage>();
    feed.add(message("a"));
    const first = feed.lines;
    expect(feed.lines).toBe(first);
    feed.lines = [message("x")];
    expect(feed.add(message("a"))).toBe(true);
    expect(feed.add(message("x"))).toBe(false);
    expect(ids(feed.lines)).toEqual(["x", "a"]);
  });
});

describe("FeedLines while nothing reads it", () => {
  // A hidden page draws no frames, so the feed's only reader stops while the socket
  // keeps delivering: the window is kept in `add`, whatever the reads do.
  it.each([
    { name: "never read", readFirst: 0, added: 10 * MAX_MESSAGES + 7 },
    { name: "read once, then a long silence", readFirst: 120, added: 4 * MAX_MESSAGES + 1 },
    { name: "a full window read, then just over one more", readFirst: MAX_MESSAGES, added: MAX_MESSAGES + 1 },
    { name: "fewer than a window", readFirst: 3, added: 40 },
  ])("$name: keeps at most two windows, then reads the newest window in order", ({ readFirst, added }) => {
    const feed = new FeedLines<ChatMessage>();
    let n = 0;
    for (; n < readFirst; n++) feed.add(message(`m${n}`));
    if (readFirst > 0) expect(feed.lines).toHaveLength(Math.min(readFirst, MAX_MESSAGES));
    let most = 0;
    for (let i = 0; i < added; i++, n++) {
      expect(feed.add(message(`m${n}`))).toBe(true);
      most = Math.max(most, feed.retained);
    }
    expect(most).toBeLessThanOrEqual(2 * MAX_MESSAGES);
    const kept = Math.min(n, MAX_MESSAGES);
    expect(ids(feed.lines)).toEqual(Array.from({ length: kept }, (_, i) => `m${n - kept + i}`));
    // Only lines no read ever saw count as dropped; those read before fell off as usual.
    expect(feed.dropped).toBe(Math.max(0, added - MAX_MESSAGES));
    expect(feed.retained).toBe(kept);
  });

  it("still refuses an id held in the window, and takes back one that fell off unread", () => {
    const feed = new FeedLines<ChatMessage>();
    for (let i = 0; i < 3 * MAX_MESSAGES; i++) feed.add(message(`m${i}`));
    expect(feed.add(message(`m${3 * MAX_MESSAGES - 1}`))).toBe(false);
    expect(feed.add(message(`m${2 * MAX_MESSAGES}`))).toBe(false);
    expect(feed.add(message("m0"))).toBe(true);
    expect(ids(feed.lines).slice(-2)).toEqual([`m${3 * MAX_MESSAGES - 1}`, "m0"]);
    feed.lines = [];
    expect(feed.dropped).toBe(0);
  });
});
