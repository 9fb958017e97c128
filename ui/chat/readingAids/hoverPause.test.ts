import { describe, expect, it } from "vitest";
import { countArrivals, isTypingTarget, startCount, type CountedRow } from "./hoverPause";

const rows = (...ids: string[]): CountedRow[] =>
  ids.map((id) => (id.startsWith("mod") ? { id, notice: { kind: "moderation" } } : { id }));

describe("pause on hover: counting what arrived", () => {
  // Each case: the list when the pause began, then the lists the feed showed after it.
  it.each<[string, CountedRow[], CountedRow[][], number]>([
    ["nothing new", rows("a", "b"), [rows("a", "b")], 0],
    ["appended over several frames", rows("a", "b"), [rows("a", "b", "c"), rows("a", "b", "c", "d", "e")], 3],
    ["the same list again counts nothing twice", rows("a"), [rows("a", "b"), rows("a", "b")], 1],
    ["older rows falling off the top of a full feed", rows("a", "b", "c"), [rows("b", "c", "d"), rows("c", "d", "e")], 2],
    ["a deleted message keeps its id", rows("a", "b"), [rows("a", "b")], 0],
    [
      "the row seen last removed with its author's messages, leaving a moderator's line",
      rows("a", "b"),
      [rows("a", "mod1"), rows("a", "mod1", "c")],
      1,
    ],
    ["a clearing leaves only a moderator's line", rows("a", "b"), [rows("mod1"), rows("mod1", "c", "d")], 2],
    ["paused on an empty list", rows(), [rows("a"), rows("a", "b")], 2],
    ["more new rows in one frame than the feed holds", rows("a", "b"), [rows("c", "d", "e")], 3],
  ])("%s", (_label, atPause, later, arrived) => {
    let count = startCount(atPause);
    for (const list of later) count = countArrivals(count, list);
    expect(count.arrived).toBe(arrived);
  });
});

describe("pause on hover: typing elsewhere", () => {
  const make = (html: string) => {
    document.body.innerHTML = html;
    return document.body.firstElementChild;
  };
  it.each<[string, string, boolean]>([
    ["a text field", `<input type="text">`, true],
    ["a search field", `<input type="search">`, true],
    ["a field without a type", `<input>`, true],
    ["a text area", `<textarea></textarea>`, true],
    ["an editable element", `<div contenteditable="true"></div>`, true],
    ["a disabled field", `<input type="text" disabled>`, false],
    ["a read-only field", `<input type="text" readonly>`, false],
    ["a checkbox", `<input type="checkbox">`, false],
    ["a button", `<button>Send</button>`, false],
    ["the chat list itself", `<div tabindex="0"></div>`, false],
  ])("%s", (_label, html, typing) => {
    expect(isTypingTarget(make(html))).toBe(typing);
  });

  it("is not typing with the focus nowhere", () => {
    expect(isTypingTarget(null)).toBe(false);
  });
});
