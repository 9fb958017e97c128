// The user's own client ID, in a build that carries the placeholder (as every
// unit test build does): the login screen's card, the field checked as typed,
// and the sign-out that a change brings.
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openUrl } from "../shell/openUrl";
import { ACCESS_TOKEN_KEY, REFRESH_TOKEN_KEY, tokenStore } from "../shell/tokenStore";
import { AuthProvider, useAuth } from "./AuthProvider";
import { LoginScreen } from "./LoginScreen";
import { TWITCH_CONSOLE_URL } from "./clientId";
import { installTokenBridge, type BridgeStub, type ClientIdStub } from "./testing/bridgeStub";
import { scriptFetch } from "../testing/scriptedFetch";

vi.mock("../shell/openUrl", () => ({ openUrl: vi.fn(async () => {}) }));

const OWN = "usersown0client0id000000000000";
const OTHER = "another0client0id0000000000000";
const ENV = "fromenvironment000000000000000";
const USER = { id: "1", display_name: "A", profile_image_url: "" };

let bridge: BridgeStub;
beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(async () => {
  await tokenStore.flush();
  bridge.uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function showLoginScreen(clientId: ClientIdStub = {}) {
  bridge = await installTokenBridge({}, clientId);
  render(
    <AuthProvider>
      <LoginScreen />
    </AuthProvider>,
  );
}

const field = () => screen.getByLabelText("Your Twitch client ID");
const save = () => screen.getByRole("button", { name: "Save" });
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });

describe("the login screen of a build without a client ID", () => {
  it("says so, checks the field as it is typed, and keeps the saved ID for the sign-in", async () => {
    const net = scriptFetch({
      "POST /oauth2/device": {
        json: { device_code: "d", user_code: "U", verification_uri: "https://v", expires_in: 60, interval: 5 },
      },
      "POST /oauth2/token": { status: 400, json: { message: "authorization_pending" } },
    });
    await showLoginScreen();
    expect(screen.getByRole("heading", { name: "This build has no Twitch client ID of its own" })).toBeInTheDocument();
    expect(screen.getByText(/Choose the client type/)).toHaveTextContent("Public");
    expect(screen.getByText(/Choose the client type/)).toHaveTextContent("Device Code");
    expect(save()).toBeDisabled();
    expect(screen.getByText("30 lowercase letters and digits")).toBeInTheDocument();

    const steps: Array<[string, string, boolean]> = [
      ["abc", "3 of 30 characters", true],
      ["ABC", "Use lowercase letters: client IDs have no capitals", true],
      ["usersown-client", "Only lowercase letters and digits belong in a client ID", true],
      [OWN, "A valid client ID", false],
    ];
    for (const [typed, message, invalid] of steps) {
      type(typed);
      expect(screen.getByText(message)).toBeInTheDocument();
      expect(field()).toHaveAttribute("aria-invalid", String(invalid));
      expect(save()).toHaveProperty("disabled", invalid);
    }

    fireEvent.click(save());
    expect(await screen.findByText(OWN)).toBeInTheDocument();
    expect(screen.getByText(/Your client ID:/)).toBeInTheDocument();
    expect(screen.queryByLabelText("Your Twitch client ID")).toBeNull();
    expect(bridge.clientId.stored).toBe(OWN);

    // The sign-in asks Twitch with the user's own client ID.
    fireEvent.click(screen.getByRole("button", { name: "Login with Twitch" }));
    await waitFor(() => expect(net.calls.some((c) => c.path === "/oauth2/device")).toBe(true));
    expect(net.calls.find((c) => c.path === "/oauth2/device")!.body).toMatch(new RegExp(`^client_id=${OWN}&`));
    // While the code shows, the card is gone with the sign-in block.
    expect(await screen.findByTestId("device-code-view")).toBeInTheDocument();
    expect(screen.queryByTestId("client-id-card")).toBeNull();
  });

  it("opens the Twitch developer console through the shell's opener", async () => {
    await showLoginScreen();
    fireEvent.click(screen.getByRole("button", { name: "Twitch developer console" }));
    await waitFor(() => expect(openUrl).toHaveBeenCalledWith(TWITCH_CONSOLE_URL));
  });

  it("shows the shell's error when the ID cannot be saved, and keeps what was typed", async () => {
    await showLoginScreen({ failNextSet: "Could not save the client ID: read-only file system" });
    type(OWN);
    fireEvent.click(save());
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not save the client ID: read-only file system");
    expect(field()).toHaveValue(OWN);
  });

  it("shows the saved ID with a way to change it, and nothing while the environment names one", async () => {
    await showLoginScreen({ stored: OWN });
    expect(screen.getByText(OWN)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Change" }));
    expect(field()).toHaveValue(OWN);
    bridge.uninstall();

    cleanup();
    await showLoginScreen({ environment: ENV, stored: OWN });
    expect(screen.queryByTestId("client-id-card")).toBeNull();
    expect(screen.getByRole("button", { name: "Login with Twitch" })).toBeInTheDocument();
  });
});

describe("changeClientId", () => {
  async function signedIn(clientId: ClientIdStub) {
    bridge = await installTokenBridge({ [ACCESS_TOKEN_KEY]: "good", [REFRESH_TOKEN_KEY]: "r" }, clientId);
    const inEffect = clientId.environment ?? clientId.stored;
    const net = scriptFetch({
      "GET /oauth2/validate": { json: { client_id: inEffect, login: "a", scopes: [], user_id: "1", expires_in: 14_400 } },
      "GET /helix/users": { json: { data: [USER] } },
    });
    const wrapper = ({ children }: { children: ReactNode }) => <AuthProvider>{children}</AuthProvider>;
    const hook = renderHook(() => useAuth(), { wrapper });
    await waitFor(() => expect(hook.result.current.isAuthenticated).toBe(true));
    return { hook, net };
  }

  it("signs the user out when the client ID in effect changes: tokens belong to a client", async () => {
    const { hook } = await signedIn({ stored: OWN });
    await act(() => hook.result.current.changeClientId(OTHER));
    expect(hook.result.current.isAuthenticated).toBe(false);
    await tokenStore.flush();
    expect([...bridge.stored.keys()]).toEqual([]);
  });

  it("keeps the session when the environment's ID stays in effect", async () => {
    const { hook, net } = await signedIn({ environment: ENV });
    expect(net.calls.find((c) => c.path === "/helix/users")?.headers["client-id"]).toBe(ENV);
    await act(() => hook.result.current.changeClientId(OWN));
    expect(hook.result.current.isAuthenticated).toBe(true);
    expect(bridge.clientId.stored).toBe(OWN);
  });
});
