import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ChatSettingsMenu } from "./ChatSettingsMenu";
import { chatSettings, SETTINGS_KEY } from "./chatSettings";
import { inStepChoices } from "../inStep/inStepChoice";

// The shell draws without a GPU here.
vi.mock("../../shell/bridge", () => ({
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
    fireEvent.click(screen.getByRole("checkbox", { name: "Live emote updates" }));
    fireEvent.click(screen.getByRole("checkbox", { name: "Load recent messages" }));
    expect(chatSettings().get()).toEqual({
      services: { seventv: true, bttv: false, ffz: true },
      showUnlistedSevenTv: true,
      animateEmotes: null,
      showTimestamps: false,
      highlightWords: [],
      inStep: false,
      liveEmoteUpdates: false,
      loadRecentMessages: false,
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

  it("switches timestamps and takes the highlight list on Enter, on leaving the field and when the menu closes", () => {
    render(<ChatSettingsMenu />);
    const button = screen.getByRole("button", { name: "Chat settings" });
    fireEvent.click(button);
    fireEvent.click(screen.getByRole("checkbox", { name: "Show timestamps" }));
    expect(chatSettings().get().showTimestamps).toBe(true);

    const field = () => screen.getByRole("textbox", { name: "Highlight words" });
    fireEvent.focus(field());
    fireEvent.change(field(), { target: { value: "gg,  Good game , GG" } });
    // Not on every key: the list is the old one until Enter.
    expect(chatSettings().get().highlightWords).toEqual([]);
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(chatSettings().get().highlightWords).toEqual(["gg", "Good game"]);
    fireEvent.blur(field());
    expect(field()).toHaveValue("gg, Good game");

    fireEvent.focus(field());
    fireEvent.change(field(), { target: { value: "giveaway" } });
    fireEvent.blur(field());
    expect(chatSettings().get().highlightWords).toEqual(["giveaway"]);

    // Typed, then the menu closed by a press outside before the field lost focus.
    fireEvent.focus(field());
    fireEvent.change(field(), { target: { value: "raid, giveaway" } });
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("textbox", { name: "Highlight words" })).toBeNull();
    expect(chatSettings().get().highlightWords).toEqual(["raid", "giveaway"]);
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY)!)).toMatchObject({
      showTimestamps: true,
      highlightWords: ["raid", "giveaway"],
    });
  });

  it("puts every tile's chat in step and back, over the tiles' own toggles, and remembers it", () => {
    const choices = inStepChoices();
    choices.setChannel("7", true);
    expect([choices.isOn("7"), choices.isOn("8")]).toEqual([true, false]);

    render(<ChatSettingsMenu />);
    fireEvent.click(screen.getByRole("button", { name: "Chat settings" }));
    const box = screen.getByRole("checkbox", { name: "Chat in step with the picture" });
    expect(box).not.toBeChecked();
    fireEvent.click(box);
    expect(box).toBeChecked();
    expect([choices.isOn("7"), choices.isOn("8")]).toEqual([true, true]);
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY)!).inStep).toBe(true);

    // A tile turned back to live stays so until the switch speaks for every tile again.
    choices.setChannel("8", false);
    expect(choices.isOn("8")).toBe(false);
    fireEvent.click(box);
    expect([choices.isOn("7"), choices.isOn("8")]).toEqual([false, false]);
    choices.setChannel("8", true);
    fireEvent.click(box);
    fireEvent.click(box);
    expect([choices.isOn("7"), choices.isOn("8")]).toEqual([false, false]);
  });
});
