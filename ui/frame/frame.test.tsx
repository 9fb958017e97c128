import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loadEmoteCatalogue, peekEmoteCache } from "../chat/decorations/emoteCatalogue";
import { channel } from "../testing/channel";
import { ACCESS_TOKEN_KEY, REFRESH_TOKEN_KEY, tokenStore } from "../shell/tokenStore";
import { AuthProvider, useAuth } from "../session/AuthProvider";
import { StreamProvider, useStreams } from "../wall/StreamProvider";
import { installTokenBridge, type BridgeStub } from "../session/testing/bridgeStub";
import { scriptFetch } from "../testing/scriptedFetch";
import { AppRoot } from "./AppRoot";
import { MainLayout } from "./MainLayout";
import { ScreenSwitch } from "./ScreenSwitch";

// The header, sidebar and grid are other features' views; here they only show
// which inputs the layout hands them.
vi.mock("./AppHeader", () => ({
  AppHeader: (p: { showFollowed: boolean; onToggleFollowed: () => void; showDebug: boolean }) => {
    const { logout } = useAuth();
    const { addStream, setActiveStream, streams } = useStreams();
    return (
      <>
        <button type="button" onClick={p.onToggleFollowed} data-debug={String(p.showDebug)}>
          toggle {p.showFollowed ? "open" : "closed"}
        </button>
        <button type="button" onClick={() => addStream(channel(String(streams.length + 1)))}>
          add
        </button>
        <button type="button" onClick={() => setActiveStream(streams[1].id)}>
          activate second
        </button>
        <button type="button" onClick={logout}>
          Logout
        </button>
      </>
    );
  },
}));
vi.mock("../discovery/FollowedSidebar", () => ({
  FollowedSidebar: (p: { isOpen: boolean; onClose: () => void }) =>
    p.isOpen ? (
      <button type="button" onClick={p.onClose}>
        close sidebar
      </button>
    ) : null,
}));
vi.mock("../wall/layout/StreamGrid", () => ({
  StreamGrid: () => {
    const { streams, activeStreamId, getStreamOrder } = useStreams();
    const ordered = [...streams].sort((a, b) => getStreamOrder(a.id) - getStreamOrder(b.id));
    return (
      <ol aria-label="grid">
        {ordered.map((e) => (
          <li key={e.id}>
            {e.channel.display_name}
            {e.id === activeStreamId ? " (active)" : ""}
          </li>
        ))}
      </ol>
    );
  },
}));

const USER = { id: "1", display_name: "A", profile_image_url: "" };

function Stores({ children }: { children: ReactNode }) {
  return (
    <AuthProvider>
      <StreamProvider>{children}</StreamProvider>
    </AuthProvider>
  );
}

let bridge: BridgeStub;
beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  // Adding a stream plays a silent sound, which jsdom cannot do.
  vi.spyOn(window.HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
});
afterEach(async () => {
  await tokenStore.flush();
  bridge?.uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const VALID = { json: { client_id: "pnlr0demo0client0id00000000000", expires_in: 3600 } };
const wallSkeleton = () => document.querySelector('[aria-busy="true"]');

describe("ScreenSwitch", () => {
  it("keeps the login screen on view while a stored sign-in is checked, then shows the main layout", async () => {
    bridge = await installTokenBridge({ [ACCESS_TOKEN_KEY]: "good" });
    let answer!: () => void;
    scriptFetch({
      "GET /oauth2/validate": VALID,
      "GET /helix/users": () => new Promise((r) => (answer = () => r({ json: { data: [USER] } }))),
    });
    render(<ScreenSwitch />, { wrapper: Stores });
    await waitFor(() => expect(answer).toBeTypeOf("function"));
    // A sign-in may be started meanwhile; whichever check ends last writes the session.
    expect(screen.getByRole("button", { name: "Login with Twitch" })).toBeInTheDocument();
    expect(wallSkeleton()).toBeNull();
    await act(async () => answer());
    expect(await screen.findByRole("list", { name: "grid" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Login with Twitch" })).toBeNull();
  });

  it("falls back to the login screen when the stored sign-in is refused", async () => {
    bridge = await installTokenBridge({ [ACCESS_TOKEN_KEY]: "bad" });
    scriptFetch({ "GET /oauth2/validate": { status: 400, json: { message: "invalid" } } });
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(<ScreenSwitch />, { wrapper: Stores });
    expect(await screen.findByRole("button", { name: "Login with Twitch" })).toBeInTheDocument();
    expect(wallSkeleton()).toBeNull();
  });
});

// The keyring answers only after the page stopped waiting for it (a prompt answered
// late, a service slow to start): the page shows the login screen meanwhile.
describe("a keyring that answers late", () => {
  const STORED = { [ACCESS_TOKEN_KEY]: "old", [REFRESH_TOKEN_KEY]: "old-r" };
  beforeEach(() => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "info").mockImplementation(() => {});
  });

  it("brings the stored sign-in back when no one signed in meanwhile", async () => {
    bridge = await installTokenBridge(STORED, {}, { holdLoads: true, waitMs: 10 });
    const fetch = scriptFetch({ "GET /oauth2/validate": VALID, "GET /helix/users": { json: { data: [USER] } } });
    render(<ScreenSwitch />, { wrapper: Stores });
    expect(screen.getByRole("button", { name: "Login with Twitch" })).toBeInTheDocument();
    act(() => bridge.releaseLoads());
    expect(await screen.findByRole("list", { name: "grid" })).toBeInTheDocument();
    expect(fetch.callsTo("GET", "/oauth2/validate").map((c) => c.headers.authorization)).toEqual(["OAuth old"]);
  });

  it("never overwrites a sign-in made while the keyring was late", async () => {
    bridge = await installTokenBridge(STORED, {}, { holdLoads: true, waitMs: 10 });
    const fetch = scriptFetch({
      "POST /oauth2/device": {
        json: { device_code: "d", user_code: "U", verification_uri: "https://v", expires_in: 60, interval: 1 },
      },
      "POST /oauth2/token": { json: { access_token: "fresh", refresh_token: "fresh-r" } },
      "GET /oauth2/validate": VALID,
      "GET /helix/users": { json: { data: [USER] } },
    });
    render(<ScreenSwitch />, { wrapper: Stores });
    fireEvent.click(screen.getByRole("button", { name: "Login with Twitch" }));
    // The shortest gap a device answer may ask for is a second.
    expect(await screen.findByRole("list", { name: "grid" }, { timeout: 5000 })).toBeInTheDocument();

    act(() => bridge.releaseLoads());
    await tokenStore.flush();
    expect(tokenStore.get(ACCESS_TOKEN_KEY)).toBe("fresh");
    expect(tokenStore.get(REFRESH_TOKEN_KEY)).toBe("fresh-r");
    expect(Object.fromEntries(bridge.stored)).toEqual({ [ACCESS_TOKEN_KEY]: "fresh", [REFRESH_TOKEN_KEY]: "fresh-r" });
    expect(fetch.calls.filter((c) => c.headers.authorization === "OAuth old")).toEqual([]);
    expect(screen.getByRole("list", { name: "grid" })).toBeInTheDocument();
  });

  it("leaves a sign-in the user has started alone", async () => {
    bridge = await installTokenBridge(STORED, {}, { holdLoads: true, waitMs: 10 });
    const fetch = scriptFetch({
      "POST /oauth2/device": {
        json: { device_code: "d", user_code: "U", verification_uri: "https://v", expires_in: 60, interval: 5 },
      },
      "POST /oauth2/token": { status: 400, json: { message: "authorization_pending" } },
    });
    render(<ScreenSwitch />, { wrapper: Stores });
    fireEvent.click(screen.getByRole("button", { name: "Login with Twitch" }));
    expect(await screen.findByText("Enter this code on Twitch:")).toBeInTheDocument();
    act(() => bridge.releaseLoads());
    await act(async () => {});
    expect(screen.getByText("Enter this code on Twitch:")).toBeInTheDocument();
    expect(fetch.callsTo("GET", "/oauth2/validate")).toEqual([]);
  });
});

describe("MainLayout", () => {
  it("opens the sidebar from the header, closes it from the sidebar, and starts closed each time it is shown", async () => {
    bridge = await installTokenBridge();
    const { unmount } = render(<MainLayout />, { wrapper: Stores });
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
    render(<MainLayout />, { wrapper: Stores });
    expect(toggle()).toHaveTextContent("toggle closed");
  });
});

describe("AppRoot", () => {
  it("keeps the open streams, their order and the active one across a logout and a new sign-in", async () => {
    bridge = await installTokenBridge({ [ACCESS_TOKEN_KEY]: "good" });
    scriptFetch({
      "GET /oauth2/validate": { json: { client_id: "pnlr0demo0client0id00000000000", expires_in: 3600 } },
      "GET /helix/users": { json: { data: [USER] } },
      // The shortest interval keeps the sign-in quick; its timing is tested elsewhere.
      "POST /oauth2/device": {
        json: { device_code: "d", user_code: "U", verification_uri: "https://v", expires_in: 60, interval: 1 },
      },
      "POST /oauth2/token": { json: { access_token: "again" } },
    });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    render(<AppRoot />);
    const add = await screen.findByRole("button", { name: "add" });
    for (let i = 0; i < 3; i++) fireEvent.click(add);
    fireEvent.click(screen.getByRole("button", { name: "activate second" }));
    fireEvent.click(screen.getByRole("button", { name: /^toggle/ }));
    const before = screen.getByRole("list", { name: "grid" }).textContent;
    expect(before).toBe("Name1Name2 (active)Name3");

    fireEvent.click(screen.getByRole("button", { name: "Logout" }));
    fireEvent.click(await screen.findByRole("button", { name: "Login with Twitch" }));

    // The shortest gap a device answer may ask for is a second.
    const grid = await screen.findByRole("list", { name: "grid" }, { timeout: 5000 });
    expect(grid.textContent).toBe(before);
    expect(screen.getByRole("button", { name: /^toggle/ })).toHaveTextContent("toggle closed");
  });

  it("forgets the signed-in user's emote catalogue when the session ends", async () => {
    bridge = await installTokenBridge({ [ACCESS_TOKEN_KEY]: "good" });
    scriptFetch({
      "GET /oauth2/validate": { json: { client_id: "pnlr0demo0client0id00000000000", expires_in: 3600 } },
      "GET /helix/users": { json: { data: [USER] } },
    });
    render(<AppRoot />);
    await screen.findByRole("button", { name: "Logout" });
    const emote = { id: "e1", name: "Wave", images: { url_1x: "https://cdn/e1" } };
    const helixAnswer = (path: string) =>
      new Response(JSON.stringify({ data: path.endsWith("/global") ? [emote] : [] }), { status: 200 });
    await loadEmoteCatalogue("good", USER.id, { fetch: async (input) => helixAnswer(new URL(String(input)).pathname) });
    expect(peekEmoteCache().userId).toBe(USER.id);

    fireEvent.click(screen.getByRole("button", { name: "Logout" }));
    await screen.findByRole("button", { name: "Login with Twitch" });
    expect(peekEmoteCache()).toEqual({ categories: null, userId: null, broadcasterId: null });
  });
});
