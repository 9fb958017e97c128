import { describe, expect, it } from "vitest";
import { isTypingTarget, wallKeyAction } from "./wallKeys";

const press = (
  key: string,
  target: EventTarget | null = document.body,
  mods: Partial<Record<"ctrlKey" | "altKey" | "metaKey" | "isComposing", boolean>> = {},
) => wallKeyAction({ key, ctrlKey: false, altKey: false, metaKey: false, target, ...mods });

function element(html: string): HTMLElement {
  const holder = document.createElement("div");
  holder.innerHTML = html;
  return holder.firstElementChild as HTMLElement;
}

describe("wall keys", () => {
  it("maps the keys to their actions", () => {
    expect(press("1")).toEqual({ kind: "activate", position: 0 });
    expect(press("9")).toEqual({ kind: "activate", position: 8 });
    expect(["f", "F", "Escape", "c", "C", "g", "G", "/"].map((k) => press(k)?.kind)).toEqual([
      "toggleFull",
      "toggleFull",
      "exitFull",
      "toggleChats",
      "toggleChats",
      "toggleArrangement",
      "toggleArrangement",
      "focusSearch",
    ]);
    expect(["m", "M", "+", "=", "-", "r", "R", "Delete", "ArrowLeft", "ArrowRight"].map((k) => press(k))).toEqual([
      { kind: "toggleMute" },
      { kind: "toggleMute" },
      { kind: "volume", delta: 0.05 },
      { kind: "volume", delta: 0.05 },
      { kind: "volume", delta: -0.05 },
      { kind: "reloadPlayer" },
      { kind: "reloadPlayer" },
      { kind: "closeTile" },
      { kind: "moveSound", by: -1 },
      { kind: "moveSound", by: 1 },
    ]);
    for (const other of ["0", "a", "x", " ", "Enter", "ArrowUp", "F11", "Tab", "10"]) expect(press(other), other).toBeNull();
    // The arrows stay with whatever has the focus: a button, a slider, a chat list.
    for (const html of ['<button type="button">x</button>', '<input type="range">', '<div tabindex="0">list</div>'])
      expect(press("ArrowRight", element(html)), html).toBeNull();
  });

  it("leaves presses with Ctrl, Alt or Meta, and composition, to others", () => {
    expect(press("f", document.body, { ctrlKey: true })).toBeNull();
    expect(press("1", document.body, { altKey: true })).toBeNull();
    expect(press("c", document.body, { metaKey: true })).toBeNull();
    expect(press("g", document.body, { isComposing: true })).toBeNull();
  });

  it("never fires while typing, but does on buttons, sliders and the page", () => {
    const typing = [
      '<input type="text">',
      "<input>",
      '<input type="search">',
      '<input type="number">',
      '<input type="password">',
      "<textarea></textarea>",
      "<select><option>a</option></select>",
      '<div contenteditable="true">x</div>',
    ];
    for (const html of typing) {
      const target = element(html);
      // jsdom does not compute isContentEditable.
      if (target.hasAttribute("contenteditable")) Object.defineProperty(target, "isContentEditable", { value: true });
      expect(isTypingTarget(target), html).toBe(true);
      expect(press("f", target), html).toBeNull();
      expect(press("1", target), html).toBeNull();
      expect(press("Escape", target), html).toBeNull();
    }
    for (const html of ['<input type="range">', '<input type="checkbox">', "<button>b</button>", "<div></div>"]) {
      expect(press("c", element(html)), html).toEqual({ kind: "toggleChats" });
    }
    expect(press("g", null)).toEqual({ kind: "toggleArrangement" });
  });
});
