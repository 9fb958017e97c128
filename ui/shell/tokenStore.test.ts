import { beforeEach, describe, expect, it, vi } from "vitest";

const invokeCommand = vi.fn();
vi.mock("./bridge", () => ({ invokeCommand: (...args: unknown[]) => invokeCommand(...args) }));

const { tokenStore, ACCESS_TOKEN_KEY, REFRESH_TOKEN_KEY } = await import("./tokenStore");

describe("tokenStore", () => {
  beforeEach(() => {
    invokeCommand.mockReset();
  });

  it("serves the loaded snapshot synchronously and keeps only the two token keys", async () => {
    invokeCommand.mockResolvedValueOnce({ twitch_access_token: "a1", twitch_refresh_token: "r1", other: "x" });
    await tokenStore.load();
    expect(invokeCommand).toHaveBeenCalledWith("plugin:token-store|load");
    expect(tokenStore.get(ACCESS_TOKEN_KEY)).toBe("a1");
    expect(tokenStore.get(REFRESH_TOKEN_KEY)).toBe("r1");
  });

  it("applies writes at once and sends them to the shell in order", async () => {
    invokeCommand.mockResolvedValue({});
    await tokenStore.load();
    const order: string[] = [];
    invokeCommand.mockImplementation(async (command: string, args: { key: string }) => {
      order.push(`${command} ${args.key}`);
      return null;
    });
    tokenStore.set(ACCESS_TOKEN_KEY, "new");
    expect(tokenStore.get(ACCESS_TOKEN_KEY)).toBe("new");
    tokenStore.remove(ACCESS_TOKEN_KEY);
    tokenStore.set(REFRESH_TOKEN_KEY, "r2");
    expect(tokenStore.get(ACCESS_TOKEN_KEY)).toBeNull();
    await tokenStore.flush();
    expect(order).toEqual([
      "plugin:token-store|set twitch_access_token",
      "plugin:token-store|remove twitch_access_token",
      "plugin:token-store|set twitch_refresh_token",
    ]);
  });

  it("starts empty when the shell cannot load the store, and never logs a token", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    invokeCommand.mockRejectedValueOnce("Command bridge unavailable");
    await tokenStore.load();
    expect(tokenStore.get(ACCESS_TOKEN_KEY)).toBeNull();
    invokeCommand.mockRejectedValueOnce("Secret Service locked");
    tokenStore.set(ACCESS_TOKEN_KEY, "secret-token-value");
    await tokenStore.flush();
    const logged = JSON.stringify([...warn.mock.calls, ...error.mock.calls]);
    expect(logged).not.toContain("secret-token-value");
    expect(error).toHaveBeenCalled();
    warn.mockRestore();
    error.mockRestore();
  });
});
