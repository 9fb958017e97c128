import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ChatSettingsMenu } from "./ChatSettingsMenu";
import { chatSettings, SETTINGS_KEY } from "./chatSettings";

// The shell draws without a GPU here.
vi.mock("../shell/bridge", () => ({
  invokeCommand: (command: string) =>
    command === "plugin:rendering|get" ? Promise.resolve({ path: "software" }) : Promise.reject("Command not found"),
}));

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
    expect(chatSettings().get()).toEqual({
      services: { seventv: true, bttv: false, ffz: true },
      showUnlistedSevenTv: true,
      animateEmotes: null,
      inStep: false,
    });
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY)!)).toEqual(chatSettings().get());

    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("checkbox")).toBeNull();
    fireEvent.click(button);
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("checkbox")).toBeNull();
  });

  it("leaves emotes still without a GPU unless the user turns them on, and says so", async () => {
    render(<ChatSettingsMenu />);
    fireEvent.click(screen.getByRole("button", { name: "Chat settings" }));
    expect(await screen.findByText("Off by default: this computer draws without a GPU.")).toBeInTheDocument();
    const box = screen.getByRole("checkbox", { name: "Animate emotes" });
    expect(box).not.toBeChecked();

    fireEvent.click(box);
    expect(box).toBeChecked();
    expect(chatSettings().get().animateEmotes).toBe(true);
    expect(screen.queryByText("Off by default: this computer draws without a GPU.")).toBeNull();
  });
});
