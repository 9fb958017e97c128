import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { TokenStoreNotice, UNSAVED_TITLE } from "./TokenStoreNotice";

/** The token store's notice, driven by the test. */
function noticeSource() {
  let shown = false;
  const listeners = new Set<() => void>();
  const change = (value: boolean) => {
    shown = value;
    for (const listener of listeners) listener();
  };
  return {
    change,
    unsavedNotice: () => shown,
    dismissUnsavedNotice: () => change(false),
    onUnsavedNotice: (listener: () => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

describe("TokenStoreNotice", () => {
  it("shows while the store says so, as an alert, until the user dismisses it", () => {
    const source = noticeSource();
    render(<TokenStoreNotice source={source} />);
    expect(screen.queryByRole("alert")).toBeNull();

    act(() => source.change(true));
    expect(screen.getByRole("alert").textContent).toContain(UNSAVED_TITLE);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(source.unsavedNotice()).toBe(false);
    expect(screen.queryByRole("alert")).toBeNull();

    // The writes recover on their own: the notice goes as well.
    act(() => source.change(true));
    act(() => source.change(false));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
