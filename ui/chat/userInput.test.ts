import { describe, expect, it } from "vitest";
import { INPUT_MS, userMayBeScrolling, watchUserInput } from "./userInput";

const fire = (doc: Document, type: string) => doc.dispatchEvent(new Event(type));

describe("userMayBeScrolling", () => {
  it.each([
    ["wheel", ["wheel"]],
    ["a key that went to the page", ["keydown"]],
    ["a finger", ["touchstart"]],
    ["a click", ["pointerdown", "pointerup"]],
  ])("counts %s for a while, then not", (_, events) => {
    const doc = document.implementation.createHTMLDocument();
    watchUserInput(doc);
    const at = performance.now();
    expect(userMayBeScrolling(at, doc)).toBe(false);
    for (const type of events) fire(doc, type);
    expect(userMayBeScrolling(performance.now() + INPUT_MS - 50, doc)).toBe(true);
    expect(userMayBeScrolling(performance.now() + INPUT_MS + 50, doc)).toBe(false);
  });

  it("counts a pointer held down however long, until it is released or the window loses focus", () => {
    watchUserInput(document);
    const later = () => performance.now() + 10 * INPUT_MS;
    fire(document, "pointerdown");
    expect(userMayBeScrolling(later())).toBe(true);
    fire(document, "pointercancel");
    expect(userMayBeScrolling(later())).toBe(false);
    fire(document, "pointerdown");
    window.dispatchEvent(new Event("blur"));
    expect(userMayBeScrolling(later())).toBe(false);
  });

  it("takes every scroll for the user's where input is not watched", () => {
    expect(userMayBeScrolling(performance.now(), document.implementation.createHTMLDocument())).toBe(true);
  });
});
