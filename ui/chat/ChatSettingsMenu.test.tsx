import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ChatSettingsMenu } from "./ChatSettingsMenu";
import { ChatDecorations } from "./chatDecorations";
import { STORAGE_KEY } from "./emoteServiceSettings";

describe("ChatSettingsMenu", () => {
  it("switches each service for every chat and remembers the choice", () => {
    render(<ChatSettingsMenu />);
    const button = screen.getByRole("button", { name: "Chat settings" });
    fireEvent.click(button);
    expect(button).toHaveAttribute("aria-expanded", "true");
    const boxes = ["7TV emotes", "BetterTTV emotes", "FrankerFaceZ emotes"].map((name) => screen.getByRole("checkbox", { name }));
    expect(boxes.map((box) => (box as HTMLInputElement).checked)).toEqual([true, true, true]);

    fireEvent.click(screen.getByRole("checkbox", { name: "BetterTTV emotes" }));
    expect(screen.getByRole("checkbox", { name: "BetterTTV emotes" })).not.toBeChecked();
    expect(ChatDecorations.getInstance().getEnabled()).toEqual({ seventv: true, bttv: false, ffz: true });
    expect(JSON.parse(localStorage.getItem(STORAGE_KEY)!)).toEqual({ seventv: true, bttv: false, ffz: true });

    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("checkbox")).toBeNull();
    fireEvent.click(button);
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("checkbox")).toBeNull();
  });
});
