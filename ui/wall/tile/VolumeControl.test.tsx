import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { VolumeControl, volumeAfterKey, volumeAfterWheel } from "./VolumeControl";

function Harness({ start, folded = false }: { start: number; folded?: boolean }) {
  const [volume, setVolume] = useState(start);
  return <VolumeControl volume={volume} onChange={setVolume} folded={folded} />;
}

describe("VolumeControl", () => {
  it.each([
    [0.5, "ArrowUp", 0.55],
    [0.5, "ArrowRight", 0.55],
    [0.5, "ArrowDown", 0.45],
    [0.98, "ArrowUp", 1],
    [0.02, "ArrowLeft", 0],
    [0.5, "PageUp", 0.75],
    [0.1, "PageDown", 0],
    [0.85, "Home", 0],
    [0.3, "End", 1],
    [0.5, "Enter", null],
  ])("at %s, %s gives %s", (volume, key, expected) => {
    expect(volumeAfterKey(volume, key)).toBe(expected);
  });

  it("steps by the wheel, up louder, whatever the device's units, and never past the ends", () => {
    expect(volumeAfterWheel(0.5, -120)).toBe(0.55);
    expect(volumeAfterWheel(0.5, -3)).toBe(0.55);
    expect(volumeAfterWheel(0.5, 100)).toBe(0.45);
    expect(volumeAfterWheel(0.5, 0)).toBe(0.5);
    expect(volumeAfterWheel(1, -120)).toBe(1);
    expect(volumeAfterWheel(0, 120)).toBe(0);
    // Twenty notches down and back up land where they started: no drift.
    let volume = 0.85;
    for (let i = 0; i < 20; i++) volume = volumeAfterWheel(volume, 120);
    for (let i = 0; i < 17; i++) volume = volumeAfterWheel(volume, -120);
    expect(volume).toBe(0.85);
  });

  it("says the value it is at, with the icon for it, as the wheel and keys move it", () => {
    render(<Harness start={0.85} folded />);
    const button = () => screen.getByRole("button");
    expect(button()).toHaveAccessibleName("Volume 85%");
    expect(button()).toHaveAttribute("title", "Volume 85%");
    fireEvent.wheel(screen.getByTestId("volume-control"), { deltaY: -100 });
    expect(button()).toHaveAccessibleName("Volume 90%");
    fireEvent.keyDown(button(), { key: "Home" });
    expect(button()).toHaveAccessibleName("Volume 0%");
    // Silent: the crossed-out speaker, not the one with waves.
    expect(button().querySelectorAll("line")).toHaveLength(2);
    fireEvent.keyDown(button(), { key: "ArrowUp" });
    expect(button()).toHaveAccessibleName("Volume 5%");
    expect(button().querySelectorAll("line")).toHaveLength(0);
    expect(button().querySelectorAll("path")).toHaveLength(2);
    fireEvent.keyDown(button(), { key: "End" });
    expect(button().querySelectorAll("path")).toHaveLength(3);
    // The slider shows the same figure.
    expect(screen.getByLabelText("Volume")).toHaveValue("100");
  });
});
