// A build with a client ID of its own shows nothing of the user's own client ID.
import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { AuthProvider } from "../session/AuthProvider";
import { LoginScreen } from "../session/LoginScreen";
import { installTokenBridge, type BridgeStub } from "../session/testing/bridgeStub";
import { AppMenu } from "./AppMenu";

vi.mock("../lib/settings", async (original) => ({
  ...(await original<typeof import("../lib/settings")>()),
  buildClientId: "realbuild0client0id00000000000",
}));

let bridge: BridgeStub;
afterEach(() => bridge.uninstall());

it("has no client-ID card on the login screen and no client-ID item in the menu", async () => {
  bridge = await installTokenBridge();
  render(
    <AuthProvider>
      <LoginScreen />
      <AppMenu />
    </AuthProvider>,
  );
  expect(screen.getByRole("button", { name: "Login with Twitch" })).toBeInTheDocument();
  expect(screen.queryByTestId("client-id-card")).toBeNull();
  expect(screen.queryByLabelText("Your Twitch client ID")).toBeNull();
  fireEvent.click(screen.getByRole("button", { name: "Menu" }));
  expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual(["About Panelora"]);
});
