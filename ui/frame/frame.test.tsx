import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ACCESS_TOKEN_KEY, tokenStore } from "../shell/tokenStore";
import { AuthProvider } from "../session/AuthProvider";
import { installTokenBridge, type BridgeStub } from "../session/testing/bridgeStub";
import { scriptFetch } from "../session/testing/scriptedFetch";
import { MainLayout } from "./MainLayout";
import { ScreenSwitch } from "./ScreenSwitch";

// The header, sidebar and grid are other features' views; here they only show
// which inputs the layout hands them.
vi.mock("./AppHeader", () => ({
  AppHeader: (p: { showFollowed: boolean; onToggleFollowed: () => void; showDebug: boolean }) => (
    <button type="button" onClick={p.onToggleFollowed} data-debug={String(p.showDebug)}>
      toggle {p.showFollowed ? "open" : "closed"}
    </button>
  ),
}));
vi.mock("../discovery/FollowedSidebar", () => ({
  FollowedSidebar: (p: { isOpen: boolean; onClose: () => void }) =>
    p.isOpen ? (
      <button type="button" onClick={p.onClose}>
        close sidebar
      </button>
    ) : null,
}));
vi.mock("../wall/StreamGrid", () => ({ StreamGrid: () => <div>grid</div> }));
vi.mock("../chat/emoteCatalogue", () => ({ resetEmoteCache: vi.fn() }));

let bridge: BridgeStub;
beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(async () => {
  await tokenStore.flush();
  bridge?.uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("ScreenSwitch", () => {
  it("shows the login screen while a stored sign-in is restored, then the main layout", async () => {
    bridge = await installTokenBridge({ [ACCESS_TOKEN_KEY]: "good" });
    let answer!: () => void;
    scriptFetch({
      "GET /helix/users": () =>
        new Promise((r) => (answer = () => r({ json: { data: [{ id: "1", display_name: "A", profile_image_url: "" }] } }))),
    });
    render(
      <AuthProvider>
        <ScreenSwitch />
      </AuthProvider>,
    );
    expect(screen.getByRole("button", { name: "Login with Twitch" })).toBeInTheDocument();
    await act(async () => answer());
    expect(await screen.findByText("grid")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Login with Twitch" })).toBeNull();
  });
});

describe("MainLayout", () => {
  it("opens the sidebar from the header, closes it from the sidebar, and starts closed each time it is shown", () => {
    const { unmount } = render(<MainLayout />);
    const toggle = () => screen.getByRole("button", { name: /^toggle/ });
    expect(toggle()).toHaveTextContent("toggle closed");
    expect(toggle()).toHaveAttribute("data-debug", "false");
    expect(screen.queryByRole("button", { name: "close sidebar" })).toBeNull();

    fireEvent.click(toggle());
    expect(toggle()).toHaveTextContent("toggle open");
    fireEvent.click(screen.getByRole("button", { name: "close sidebar" }));
    expect(toggle()).toHaveTextContent("toggle closed");

    fireEvent.click(toggle());
    unmount();
    render(<MainLayout />);
    expect(toggle()).toHaveTextContent("toggle closed");
  });
});
