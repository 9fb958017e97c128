import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { QualityEntry } from "../../lib/playerProtocol";
import { SWITCH_FEEDBACK_MS, TileQualityMenu } from "./TileQualityMenu";

const entry = (group: string, name: string): QualityEntry =>
  ({ group, name, codecs: "", bitrate: 0, width: 0, height: 0, framerate: 30, isDefault: false }) as QualityEntry;
const OFFERED = [entry("auto", "Auto"), entry("chunked", "1080p60 (source)"), entry("360p30", "360p")];

describe("TileQualityMenu", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("says it is switching from the pick until the player plays it, or gives up saying so", () => {
    vi.useFakeTimers();
    const view = (current: string) => <TileQualityMenu offered={OFFERED} current={current} pinned={null} onPin={() => {}} />;
    const { rerender } = render(view("360p30"));
    const button = () => screen.getByTestId("quality-button");
    fireEvent.click(button());
    fireEvent.click(screen.getByRole("menuitemradio", { name: /1080p60/ }));
    expect(button()).toHaveAttribute("data-switching", "chunked");
    expect(button().title).toMatch(/^Switching to /);
    // The player answers with the new rendition: the button says what it plays.
    rerender(view("chunked"));
    expect(button()).not.toHaveAttribute("data-switching");

    // A pick the player never takes stops being announced after a while.
    fireEvent.click(button());
    fireEvent.click(screen.getByRole("menuitemradio", { name: /360p/ }));
    expect(button()).toHaveAttribute("data-switching", "360p30");
    act(() => vi.advanceTimersByTime(SWITCH_FEEDBACK_MS));
    expect(button()).not.toHaveAttribute("data-switching");
  });
});
