import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { INPUT_MS, userMayBeScrolling, watchListInput } from "./userInput";

// Two chat lists side by side, a row in each, and a button outside both (a tile's
// "Remove stream").
let now = 0;
let list: HTMLElement;
let other: HTMLElement;
let row: HTMLElement;
let outside: HTMLElement;
let unwatch: Array<() => void>;

beforeEach(() => {
  now = 100_000;
  vi.spyOn(performance, "now").mockImplementation(() => now);
  document.body.innerHTML = `
    <div id="list" tabindex="0"><div id="row">a line</div></div>
    <div id="other" tabindex="0"><div>another line</div></div>
    <button id="remove">Remove stream</button>`;
  list = document.getElementById("list")!;
  other = document.getElementById("other")!;
  row = document.getElementById("row")!;
  outside = document.getElementById("remove")!;
  unwatch = [watchListInput(list), watchListInput(other)];
});

afterEach(() => {
  for (const stop of unwatch) stop();
  // Releases any pointer a case left held.
  document.dispatchEvent(new Event("pointerup"));
  vi.restoreAllMocks();
});

const fire = (target: EventTarget, type: string, init: Record<string, unknown> = {}) =>
  target.dispatchEvent(Object.assign(new Event(type, { bubbles: true }), init));
const press = (target: EventTarget) => {
  fire(target, "pointerdown");
  fire(target, "pointerup");
};
const key = (target: EventTarget, name: string) => fire(target, "keydown", { key: name });

describe("userMayBeScrolling: whose input explains a scroll of a list", () => {
  it.each<[string, () => void, boolean]>([
    ["nothing at all", () => {}, false],
    ["the wheel over a row of the list", () => fire(row, "wheel"), true],
    ["a finger on the list", () => fire(row, "touchstart"), true],
    [
      "a press on the list's scroll bar",
      () => (fire(list, "pointerdown", { clientX: 405, clientY: 5 }), fire(list, "pointerup")),
      true,
    ],
    ["a click on a row of the list", () => press(row), false],
    ["Page Up with the focus in the list", () => key(list, "PageUp"), true],
    ["the arrow keys with the focus on a row's name", () => key(row, "ArrowUp"), true],
    ["the wall's G with the focus in the list", () => key(list, "g"), false],
    ["the wheel over the other list", () => fire(other, "wheel"), false],
    ["a finger on the other list", () => fire(other, "touchmove"), false],
    ["a click on a tile's Remove stream", () => press(outside), false],
    ["the wall's G with nothing focused", () => key(document.body, "g"), false],
    ["Page Down with the focus in the other list", () => key(other, "PageDown"), false],
    ["Page Down on the page with nothing pressed yet", () => key(document.body, "PageDown"), false],
  ])("%s: %s", (_, input, explains) => {
    input();
    now += INPUT_MS - 50;
    expect(userMayBeScrolling(list, now)).toBe(explains);
    // However it began, it explains nothing once a while has passed.
    now += 100;
    expect(userMayBeScrolling(list, now)).toBe(false);
  });

  it.each<[string, () => EventTarget, boolean]>([
    ["the list", () => list, true],
    ["the other list", () => other, false],
    ["the Remove stream button", () => outside, false],
  ])("takes Page Down that went to the page for a scroll of what was pressed last: %s", (_, pressed, explains) => {
    press(pressed());
    now += 10 * INPUT_MS;
    key(document.body, "PageDown");
    expect(userMayBeScrolling(list, now)).toBe(explains);
  });

  it("counts a pointer held down on the list however long, until it is released or the window loses focus", () => {
    fire(list, "pointerdown");
    now += 10 * INPUT_MS;
    expect(userMayBeScrolling(list, now)).toBe(true);
    expect(userMayBeScrolling(other, now)).toBe(false);
    // Released anywhere: the drag of a scroll bar may end outside the list.
    fire(outside, "pointercancel");
    now += INPUT_MS + 1;
    expect(userMayBeScrolling(list, now)).toBe(false);

    fire(list, "pointerdown");
    window.dispatchEvent(new Event("blur"));
    now += INPUT_MS + 1;
    expect(userMayBeScrolling(list, now)).toBe(false);
  });

  it("takes every scroll of a list it does not watch for the user's, as before it was watched", () => {
    const loose = document.createElement("div");
    expect(userMayBeScrolling(loose, now)).toBe(true);
    unwatch[0]();
    expect(userMayBeScrolling(list, now)).toBe(true);
  });
});
