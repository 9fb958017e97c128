import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ChatSettingsMenu } from "./ChatSettingsMenu";
import { chatSettings, SETTINGS_KEY } from "./chatSettings";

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
    fireEvent.click(screen.getByRole("checkbox", { name: "Show unlisted 7TV emotes" }));
    expect(chatSettings().get()).toEqual({ services: { seventv: true, bttv: false, ffz: true }, showUnlistedSevenTv: true });
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY)!)).toEqual(chatSettings().get());

    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("checkbox")).toBeNull();
    fireEvent.click(button);
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("checkbox")).toBeNull();
  });
});
