import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openUrl } from "../shell/openUrl";
import { installTokenBridge, type BridgeStub } from "../session/testing/bridgeStub";
import { AuthProvider } from "../session/AuthProvider";
import { AppMenu } from "./AppMenu";
import { HeaderMenu } from "./HeaderMenu";

vi.mock("../shell/openUrl", () => ({ openUrl: vi.fn(async () => {}) }));

const menuButton = () => screen.getByRole("button", { name: "Menu" });
const items = () => screen.getAllByRole("menuitem");

describe("HeaderMenu", () => {
  const selected: string[] = [];
  beforeEach(() => {
    selected.length = 0;
    render(
      <>
        <HeaderMenu
          items={["one", "two", "three"].map((id) => ({ id, label: `Item ${id}`, onSelect: () => selected.push(id) }))}
        />
        <button type="button">elsewhere</button>
      </>,
    );
  });

  it("opens on a click with focus on the first item, and runs the chosen item once", () => {
    expect(menuButton()).toHaveAttribute("aria-haspopup", "menu");
    expect(menuButton()).toHaveAttribute("aria-expanded", "false");
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(menuButton());
    expect(menuButton()).toHaveAttribute("aria-expanded", "true");
    expect(items().map((i) => i.textContent)).toEqual(["Item one", "Item two", "Item three"]);
    expect(items()[0]).toHaveFocus();
    fireEvent.click(screen.getByRole("menuitem", { name: "Item two" }));
    expect(selected).toEqual(["two"]);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(menuButton()).toHaveFocus();
  });

  it("moves with the arrow keys, Home and End, wrapping around, and closes on Escape", () => {
    fireEvent.keyDown(menuButton(), { key: "ArrowDown" });
    const menu = screen.getByRole("menu");
    const keys: Array<[string, string]> = [
      ["ArrowDown", "Item two"],
      ["ArrowDown", "Item three"],
      ["ArrowDown", "Item one"],
      ["ArrowUp", "Item three"],
      ["Home", "Item one"],
      ["End", "Item three"],
    ];
    for (const [key, focused] of keys) {
      fireEvent.keyDown(menu, { key });
      expect(document.activeElement).toHaveTextContent(focused);
    }
    fireEvent.keyDown(menu, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(menuButton()).toHaveFocus();
    expect(selected).toEqual([]);
  });

  it("closes when the pointer goes down outside it, or on a second click of its button", () => {
    fireEvent.click(menuButton());
    fireEvent.pointerDown(screen.getByRole("button", { name: "elsewhere" }));
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(menuButton());
    fireEvent.click(menuButton());
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("AppMenu", () => {
  let bridge: BridgeStub;
  beforeEach(async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    bridge = await installTokenBridge();
    render(
      <AuthProvider>
        <AppMenu />
      </AuthProvider>,
    );
  });
  afterEach(() => {
    bridge.uninstall();
    vi.restoreAllMocks();
  });

  it("shows About with the version from CMakeLists.txt, the licence and the project link", async () => {
    const cmake = readFileSync(join(__dirname, "..", "..", "CMakeLists.txt"), "utf8");
    const version = /project\(\s*panelora\s+VERSION\s+([0-9.]+)/.exec(cmake)![1];

    fireEvent.click(menuButton());
    fireEvent.click(screen.getByRole("menuitem", { name: "About Panelora" }));
    const dialog = screen.getByRole("dialog", { name: "About Panelora" });
    expect(dialog).toHaveAttribute("aria-modal", "true");
    expect(screen.getByTestId("about-version")).toHaveTextContent(`Version ${version}`);
    expect(dialog).toHaveTextContent("MIT License");
    fireEvent.click(screen.getByRole("button", { name: "ambertide.com/panelora" }));
    await waitFor(() => expect(openUrl).toHaveBeenCalledWith("https://ambertide.com/panelora"));

    // Escape closes it and focus goes back to the menu button.
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(menuButton()).toHaveFocus();
  });

  it("keeps Tab inside an open dialog", () => {
    fireEvent.click(menuButton());
    fireEvent.click(screen.getByRole("menuitem", { name: "About Panelora" }));
    const dialog = screen.getByRole("dialog");
    const close = screen.getByRole("button", { name: "Close" });
    const link = screen.getByRole("button", { name: "ambertide.com/panelora" });
    expect(close).toHaveFocus();
    fireEvent.keyDown(dialog, { key: "Tab", shiftKey: true });
    expect(link).toHaveFocus();
    fireEvent.keyDown(dialog, { key: "Tab" });
    expect(close).toHaveFocus();
    fireEvent.click(close);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("changes the client ID from the menu in a build that carries the placeholder", async () => {
    fireEvent.click(menuButton());
    fireEvent.click(screen.getByRole("menuitem", { name: "Twitch client ID…" }));
    expect(screen.getByTestId("client-id-in-use")).toHaveTextContent("none: this build has only a placeholder");
    fireEvent.change(screen.getByLabelText("Your Twitch client ID"), {
      target: { value: "usersown0client0id000000000000" },
    });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(bridge.clientId.stored).toBe("usersown0client0id000000000000");
  });
});
