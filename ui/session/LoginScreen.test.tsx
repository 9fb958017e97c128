import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openUrl } from "../shell/openUrl";
import { ACCESS_TOKEN_KEY, REFRESH_TOKEN_KEY, tokenStore } from "../shell/tokenStore";
import { AuthProvider, useAuth } from "./AuthProvider";
import { LoginScreen } from "./LoginScreen";
import { SIGN_IN_EXPIRED } from "./sessionApi";
import { installTokenBridge, type BridgeStub } from "./testing/bridgeStub";
import { scriptFetch, type Answer } from "../testing/scriptedFetch";

vi.mock("../shell/openUrl", () => ({ openUrl: vi.fn(async () => {}) }));

const deviceAnswer: Answer = {
  json: {
    device_code: "d1",
    user_code: "WXYZ-1234",
    verification_uri: "https://sim.example/activate",
    expires_in: 600,
    interval: 5,
  },
};

let bridge: BridgeStub;

beforeEach(async () => {
  bridge = await installTokenBridge();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(async () => {
  await tokenStore.flush();
  bridge.uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

it("useAuth outside its store fails with the store's message", () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  expect(() => renderHook(() => useAuth())).toThrow("useAuth must be used within an AuthProvider");
});

describe("LoginScreen", () => {
  it("keeps the button during the device request, shows the code after it, and returns to the button on cancel", async () => {
    let answer!: () => void;
    scriptFetch({
      "POST /oauth2/device": () => new Promise<Answer>((r) => (answer = () => r(deviceAnswer))),
      "POST /oauth2/token": { status: 400, json: { message: "authorization_pending" } },
    });
    render(
      <AuthProvider>
        <LoginScreen />
      </AuthProvider>,
    );
    expect(screen.getByRole("heading", { name: "Panelora" })).toBeInTheDocument();
    expect(screen.getByText("Watch multiple Twitch streams simultaneously with integrated chat")).toBeInTheDocument();
    expect(screen.getByText("Login to access your subscriptions and followed channels")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Login with Twitch" }));
    expect(screen.getByRole("button", { name: "Login with Twitch" })).toBeInTheDocument();

    await act(async () => answer());
    expect(await screen.findByText("WXYZ-1234")).toHaveClass("font-mono", "text-light-purple", "tracking-widest");
    expect(screen.getByText("Enter this code on Twitch:")).toBeInTheDocument();
    expect(screen.getByText(/A browser window should have opened\. If not, go to:/)).toBeInTheDocument();
    // The address is shown as plain text for the user to type, never as a link.
    expect(screen.getByText("https://sim.example/activate").closest("a")).toBeNull();
    expect(screen.getByText("Waiting for authorization...")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Login with Twitch" })).toBeNull();
    expect(openUrl).toHaveBeenCalledWith("https://sim.example/activate");

    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("button", { name: "Login with Twitch" })).toBeInTheDocument();
    expect(screen.queryByText("WXYZ-1234")).toBeNull();
  });

  it("shows the button again when the device request is refused", async () => {
    scriptFetch({ "POST /oauth2/device": { status: 400, text: "invalid client" } });
    render(
      <AuthProvider>
        <LoginScreen />
      </AuthProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Login with Twitch" }));
    await vi.waitFor(() => expect(console.error).toHaveBeenCalledWith("Device code flow error:", expect.any(Error)));
    expect(screen.getByRole("button", { name: "Login with Twitch" })).toBeInTheDocument();
    expect(screen.queryByText("Enter this code on Twitch:")).toBeNull();
  });

  it("says once that the sign-in expired when Twitch refuses to renew it, until the next sign-in starts", async () => {
    bridge.uninstall();
    bridge = await installTokenBridge({ [ACCESS_TOKEN_KEY]: "old", [REFRESH_TOKEN_KEY]: "r1" });
    scriptFetch({
      "GET /oauth2/validate": { status: 401, json: { status: 401, message: "invalid access token" } },
      "POST /oauth2/token": { status: 400, json: { status: 400, message: "Invalid refresh token" } },
      "POST /oauth2/device": () => new Promise<Answer>(() => {}),
    });
    render(
      <AuthProvider>
        <LoginScreen />
      </AuthProvider>,
    );
    expect(await screen.findByRole("alert")).toHaveTextContent(SIGN_IN_EXPIRED);
    expect(screen.getAllByRole("alert")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Login with Twitch" })).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Login with Twitch" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
