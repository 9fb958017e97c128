import { afterEach, describe, expect, it, vi } from "vitest";
import * as settings from "../lib/settings";
import { clientIdProblem, currentClientId, loadClientId, saveClientId } from "./clientId";
import { installTokenBridge, type BridgeStub } from "./testing/bridgeStub";

const OWN = "usersown0client0id000000000000";
const ENV = "fromenvironment000000000000000";

let bridge: BridgeStub | null = null;
afterEach(() => {
  bridge?.uninstall();
  bridge = null;
  vi.restoreAllMocks();
});

describe("clientIdProblem, as the user types", () => {
  it.each([
    ["", "Enter the client ID: 30 lowercase letters and digits"],
    ["   ", "Enter the client ID: 30 lowercase letters and digits"],
    ["abc123", "6 of 30 characters"],
    ["usersown0client0id0000000000001", "31 of 30 characters"],
    ["Usersown0client0id000000000000", "Use lowercase letters: client IDs have no capitals"],
    ["usersown-client-id-0000000000", "Only lowercase letters and digits belong in a client ID"],
    ["usersown0client0id 00000000000", "Only lowercase letters and digits belong in a client ID"],
    ["ÿsersown0client0id000000000000", "Only lowercase letters and digits belong in a client ID"],
  ])("%j: %s", (typed, problem) => {
    expect(clientIdProblem(typed)).toBe(problem);
  });

  it.each([OWN, `  ${OWN}\n`])("accepts %j", (typed) => {
    expect(clientIdProblem(typed)).toBeNull();
  });
});

describe("the client ID in effect", () => {
  it("is the one the shell names, and every request reads it from then on", async () => {
    bridge = await installTokenBridge({}, { stored: OWN });
    expect(currentClientId()).toEqual({ clientId: OWN, source: "settings" });
    expect(settings.twitchClientId).toBe(OWN);

    bridge.clientId.environment = ENV;
    await loadClientId();
    expect(currentClientId()).toEqual({ clientId: ENV, source: "environment" });
    expect(settings.twitchClientId).toBe(ENV);
  });

  it("stays the build's when the shell cannot answer", async () => {
    bridge = await installTokenBridge();
    bridge.uninstall();
    bridge = null;
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await loadClientId();
    expect(currentClientId().clientId).toBe(settings.buildClientId);
    expect(console.warn).toHaveBeenCalledWith("Client ID settings unavailable:", "Command bridge unavailable");
  });

  it("saving trims, stores through the shell, and rejects with the shell's text", async () => {
    bridge = await installTokenBridge();
    expect(currentClientId().source).toBe("build");
    await expect(saveClientId(`  ${OWN} `)).resolves.toEqual({ clientId: OWN, source: "settings" });
    expect(bridge.clientId.stored).toBe(OWN);
    expect(settings.twitchClientId).toBe(OWN);

    bridge.clientId.failNextSet = "Could not save the client ID: read-only file system";
    await expect(saveClientId("another0client0id0000000000000")).rejects.toBe(
      "Could not save the client ID: read-only file system",
    );
    expect(currentClientId().clientId).toBe(OWN);
  });
});
