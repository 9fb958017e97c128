import { render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { EMPTY_DECOR } from "../decorations/chatDecorations";
import { prepareLine, type ChatLine } from "../feed/chatLine";
import { ChatRows, syncRows, type Drawn } from "./ChatRows";
import type { RowLook } from "./rowElement";
import { chatMessage } from "../testing/chatMessage";

const line = (id: string, text = id): ChatLine =>
  prepareLine(chatMessage(id, { fragments: [{ type: "text", text }] }), EMPTY_DECOR, null);
const LOOK: RowLook = { compact: false, timestamps: false, animate: true };

/** One list, synced step by step as a panel's window of rows moves. */
function list() {
  const host = document.createElement("div");
  const drawn: Drawn = { rows: new Map(), look: null };
  const observed = new Set<Element>();
  const observeRow = vi.fn((row: HTMLDivElement) => {
    observed.add(row);
    return () => observed.delete(row);
  });
  const sync = (lines: ChatLine[], look = LOOK, keyOf?: (l: ChatLine) => string) =>
    syncRows(host, drawn, lines, look, undefined, keyOf, observeRow);
  const ids = () => [...host.children].map((row) => (row as HTMLElement).dataset.messageId);
  const rowOf = (id: string) => host.querySelector(`[data-message-id="${id}"]`);
  return { host, sync, ids, rowOf, observed, observeRow };
}

describe("chat rows", () => {
  it("keeps the rows still drawn, adds new ones in place and removes the rest", () => {
    const { sync, ids, rowOf, host, observed } = list();
    const [a, b, c, d, e] = ["a", "b", "c", "d", "e"].map((id) => line(id));
    sync([a, b, c]);
    const kept = rowOf("b");
    const cases: [string, ChatLine[], string[]][] = [
      ["new rows at the end, the oldest gone", [b, c, d, e], ["b", "c", "d", "e"]],
      ["a row from the middle gone", [b, d, e], ["b", "d", "e"]],
      ["a row back between two kept ones (scrolling up)", [a, b, c, d, e], ["a", "b", "c", "d", "e"]],
      ["nothing left", [], []],
    ];
    for (const [label, lines, want] of cases) {
      sync(lines);
      expect(ids(), label).toEqual(want);
      // Every row on the page is measured, and no row that left still is.
      expect(observed.size, label).toBe(host.children.length);
      for (const row of host.children) expect(observed.has(row), label).toBe(true);
      // A row still drawn is the very element it was: nothing in it was touched.
      if (want.includes("b")) expect(rowOf("b"), label).toBe(kept);
    }
  });

  it("builds a row again when its line changes, and every row when the look does", () => {
    const { sync, rowOf, ids } = list();
    const a = line("a", "first words");
    const b = line("b");
    sync([a, b]);
    const [rowA, rowB] = [rowOf("a"), rowOf("b")];
    const deleted = { ...a, deleted: true as const };
    sync([deleted, b]);
    expect(rowOf("a")).not.toBe(rowA);
    expect(rowOf("a")).toHaveTextContent("message deleted");
    expect(rowOf("b")).toBe(rowB);
    expect(ids()).toEqual(["a", "b"]);

    sync([deleted, b], { ...LOOK, compact: true });
    expect(rowOf("b")).not.toBe(rowB);
    expect(rowOf("b")).toHaveClass("px-1.5");
    // The same look in a new object is the same look.
    const compactB = rowOf("b");
    sync([deleted, b], { ...LOOK, compact: true });
    expect(rowOf("b")).toBe(compactB);
  });

  it("draws a repeated key once", () => {
    const { sync, ids, host } = list();
    const a = line("a");
    sync([a, line("b"), a], LOOK);
    expect(ids()).toEqual(["a", "b"]);
    sync([a]);
    expect(host.children).toHaveLength(1);
  });

  it("draws the rows inside the spacer, and removes and forgets them with it", () => {
    const forgotten = vi.fn();
    const observeRow = vi.fn(() => forgotten);
    const props = { look: LOOK, padTop: 40, padBottom: 0, observeRow };
    const { container, rerender, unmount } = render(<ChatRows lines={[line("a"), line("b")]} {...props} />);
    const spacer = container.querySelector<HTMLElement>("[data-row-spacer]")!;
    expect(spacer.style.paddingTop).toBe("40px");
    expect([...spacer.children].map((row) => row.textContent)).toEqual(["A: a", "A: b"]);
    rerender(<ChatRows lines={[line("c")]} {...props} />);
    expect([...spacer.children].map((row) => row.textContent)).toEqual(["A: c"]);
    expect(forgotten).toHaveBeenCalledTimes(2);
    unmount();
    expect(observeRow).toHaveBeenCalledTimes(3);
    expect(forgotten).toHaveBeenCalledTimes(3);
  });

  it("has each list laid out as soon as its rows are in, before the next panel changes its own", () => {
    // WebKit lays out one contained list at a time; two changed at once make it lay
    // out and repaint the whole page. So each panel's rows are laid out before the
    // next panel's go in, within the one commit that draws them all.
    const Two = ({ first, second }: { first: ChatLine[]; second: ChatLine[] }) => (
      <>
        <div data-testid="first">
          <ChatRows lines={first} look={LOOK} padTop={0} padBottom={0} />
        </div>
        <div data-testid="second">
          <ChatRows lines={second} look={LOOK} padTop={0} padBottom={0} />
        </div>
      </>
    );
    const { getByTestId, rerender } = render(<Two first={[line("a")]} second={[line("b")]} />);
    const rowsIn = (id: string) =>
      [...getByTestId(id).querySelectorAll("[data-message-id]")].map((row) => (row as HTMLElement).dataset.messageId);
    const reads: { spacerOf: string | undefined; first: (string | undefined)[]; second: (string | undefined)[] }[] = [];
    const read = vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      reads.push({
        spacerOf: this.closest<HTMLElement>("[data-testid]")?.dataset.testid,
        first: rowsIn("first"),
        second: rowsIn("second"),
      });
      return 0;
    });
    try {
      rerender(<Two first={[line("a"), line("c")]} second={[line("b"), line("d")]} />);
    } finally {
      read.mockRestore();
    }
    expect(reads).toEqual([
      { spacerOf: "first", first: ["a", "c"], second: ["b"] },
      { spacerOf: "second", first: ["a", "c"], second: ["b", "d"] },
    ]);
  });
});
