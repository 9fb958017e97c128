import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { channel } from "../testing/channel";
import { StreamProvider, useStreams, type StreamsContextValue } from "../wall/StreamProvider";
import { AppHeader } from "./AppHeader";

const auth = vi.hoisted(() => ({
  user: null as null | { id: string; display_name: string; profile_image_url: string },
  logout: () => {},
}));
vi.mock("../session/AuthProvider", () => ({ useAuth: () => auth }));
vi.mock("../discovery/ChannelSearchBox", () => ({ ChannelSearchBox: () => null }));
vi.mock("../network/NetworkIndicator", () => ({ NetworkIndicator: () => null }));

let store: StreamsContextValue;
function Capture() {
  store = useStreams();
  return null;
}

function renderHeader(showFollowed = false, onToggleFollowed = () => {}) {
  return render(
    <StreamProvider>
      <Capture />
      <AppHeader showFollowed={showFollowed} onToggleFollowed={onToggleFollowed} showDebug={false} onToggleDebug={() => {}} />
    </StreamProvider>,
  );
}

describe("AppHeader", () => {
  beforeEach(() => {
    auth.user = { id: "1", display_name: "Viewer", profile_image_url: "http://img/me.png" };
    auth.logout = vi.fn();
    vi.spyOn(window.HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
  });

  it("has no quick-switch row without streams, and shows the user and Logout", () => {
    renderHeader();
    expect(screen.queryByTestId("quick-switch")).toBeNull();
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Panelora");
    expect(screen.getByAltText("Viewer")).toHaveAttribute("src", "http://img/me.png");
    // It asks first: Cancel, Escape and a press elsewhere keep the session.
    const logoutButton = screen.getByRole("button", { name: "Logout" });
    fireEvent.click(logoutButton);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(logoutButton);
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.click(logoutButton);
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(auth.logout).not.toHaveBeenCalled();
    fireEvent.click(logoutButton);
    expect(screen.getByRole("button", { name: "Sign out" })).toHaveFocus();
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    expect(auth.logout).toHaveBeenCalledTimes(1);
  });

  it("keeps thumbnails in order of addition across swaps and activates on click", () => {
    renderHeader();
    act(() => ["A", "B", "C"].forEach((n) => store.addStream(channel(n))));
    const [a, , c] = store.streams.map((e) => e.id);
    act(() => store.swapStreams(a, c));
    const thumbs = () => screen.getAllByRole("button").filter((b) => b.closest('[data-testid="quick-switch"]'));
    expect(thumbs().map((b) => b.title)).toEqual(["NameA", "NameB", "NameC"]);
    expect(thumbs().map((b) => b.dataset.active)).toEqual(["true", "false", "false"]);

    fireEvent.click(screen.getByTitle("NameB"));
    expect(store.activeStreamId).toBe(store.streams[1].id);
    expect(thumbs().map((b) => b.dataset.active)).toEqual(["false", "true", "false"]);
    expect(screen.getByAltText("NameB")).toHaveAttribute("src", "https://cdn.test/B.png");
  });

  it("reflects the sidebar toggle state and reports clicks", () => {
    const toggle = vi.fn();
    const { rerender } = renderHeader(false, toggle);
    const button = screen.getByTitle("Live Followed Channels");
    expect(button).not.toHaveClass("bg-accent");
    fireEvent.click(button);
    expect(toggle).toHaveBeenCalledTimes(1);
    rerender(
      <StreamProvider>
        <AppHeader showFollowed onToggleFollowed={toggle} showDebug={false} onToggleDebug={() => {}} />
      </StreamProvider>,
    );
    expect(screen.getByTitle("Live Followed Channels")).toHaveClass("bg-accent");
  });

  it("switches the arrangement and hides or shows all chats, with labels that follow the state", () => {
    const onShowShortcuts = vi.fn();
    render(
      <StreamProvider>
        <Capture />
        <AppHeader
          showFollowed={false}
          onToggleFollowed={() => {}}
          showDebug={false}
          onToggleDebug={() => {}}
          onShowShortcuts={onShowShortcuts}
        />
      </StreamProvider>,
    );
    // Nothing to hide on an empty wall.
    expect(screen.getByRole("button", { name: "Hide all chats" })).toBeDisabled();
    act(() => ["A", "B"].forEach((n) => store.addStream(channel(n))));

    expect(screen.getByRole("button", { name: "Grid" })).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(screen.getByRole("button", { name: "Focus" }));
    expect(store.arrangement).toBe("focus");
    expect(screen.getByRole("button", { name: "Focus" })).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(screen.getByRole("button", { name: "Grid" }));
    expect(store.arrangement).toBe("grid");

    fireEvent.click(screen.getByRole("button", { name: "Hide all chats" }));
    expect(store.allChatsHidden).toBe(true);
    act(() => store.setChatHidden(store.streams[0].id, false));
    // One chat shown again: the header offers to hide them all.
    fireEvent.click(screen.getByRole("button", { name: "Hide all chats" }));
    expect(store.allChatsHidden).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Show all chats" }));
    expect(Object.keys(store.hiddenChats)).toEqual([]);

    fireEvent.click(screen.getByRole("button", { name: "Keyboard shortcuts" }));
    expect(onShowShortcuts).toHaveBeenCalledTimes(1);
  });
});
