import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const invokeCommand = vi.fn();
vi.mock("./bridge", () => ({ invokeCommand: (...args: unknown[]) => invokeCommand(...args) }));

const { tokenStore, ACCESS_TOKEN_KEY, REFRESH_TOKEN_KEY, KEYRING_WAIT_MS } = await import("./tokenStore");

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

describe("tokenStore with a slow keyring", () => {
  const STORED = { twitch_access_token: "old-a", twitch_refresh_token: "old-r" };
  // Each load's answer waits for the test; writes are answered at once.
  let loads: Array<(value: unknown) => void>;
  let late: ReturnType<typeof vi.fn>;
  let unsubscribe: () => void;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "info").mockImplementation(() => {});
    loads = [];
    invokeCommand.mockReset();
    invokeCommand.mockImplementation((command: string) =>
      command === "plugin:token-store|load" ? new Promise((resolve) => loads.push(resolve)) : Promise.resolve(null),
    );
    late = vi.fn();
    unsubscribe = tokenStore.onLateSnapshot(late);
  });
  afterEach(() => {
    unsubscribe();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  /** Resolves to what `load` settled with, or "waiting". */
  const settled = async (load: Promise<boolean>) => {
    let outcome: boolean | "waiting" = "waiting";
    void load.then((answered) => (outcome = answered));
    await vi.advanceTimersByTimeAsync(0);
    return outcome;
  };

  it("stops waiting at the bound with no tokens, and a later answer still fills the snapshot", async () => {
    const load = tokenStore.load();
    await vi.advanceTimersByTimeAsync(KEYRING_WAIT_MS - 1);
    expect(await settled(load)).toBe("waiting");
    await vi.advanceTimersByTimeAsync(1);
    expect(await settled(load)).toBe(false);
    expect(tokenStore.get(ACCESS_TOKEN_KEY)).toBeNull();
    expect(late).not.toHaveBeenCalled();

    loads[0](STORED);
    await vi.advanceTimersByTimeAsync(0);
    expect(tokenStore.get(ACCESS_TOKEN_KEY)).toBe("old-a");
    expect(tokenStore.get(REFRESH_TOKEN_KEY)).toBe("old-r");
    expect(late).toHaveBeenCalledTimes(1);
  });

  it("answers true within the bound and tells no one of a late snapshot", async () => {
    const load = tokenStore.load();
    await vi.advanceTimersByTimeAsync(KEYRING_WAIT_MS - 1);
    loads[0](STORED);
    expect(await settled(load)).toBe(true);
    await vi.advanceTimersByTimeAsync(KEYRING_WAIT_MS);
    expect(tokenStore.get(ACCESS_TOKEN_KEY)).toBe("old-a");
    expect(late).not.toHaveBeenCalled();
  });

  // Whatever was written after the wait ended is newer than the keyring's answer:
  // none of that answer may come back, not even a key the page did not write.
  it.each([
    ["a fresh sign-in", () => tokenStore.set(ACCESS_TOKEN_KEY, "fresh-a"), "fresh-a"],
    ["a removal", () => tokenStore.remove(ACCESS_TOKEN_KEY), null],
  ])("drops a late answer after %s", async (_, write, expected) => {
    const load = tokenStore.load();
    await vi.advanceTimersByTimeAsync(KEYRING_WAIT_MS);
    expect(await settled(load)).toBe(false);
    write();
    loads[0](STORED);
    await vi.advanceTimersByTimeAsync(0);
    expect(tokenStore.get(ACCESS_TOKEN_KEY)).toBe(expected);
    expect(tokenStore.get(REFRESH_TOKEN_KEY)).toBeNull();
    expect(late).not.toHaveBeenCalled();
  });

  it("drops an earlier load's answer once the store has been loaded again", async () => {
    void tokenStore.load();
    await vi.advanceTimersByTimeAsync(KEYRING_WAIT_MS);
    const again = tokenStore.load();
    loads[1]({ twitch_access_token: "second" });
    expect(await settled(again)).toBe(true);
    loads[0](STORED);
    await vi.advanceTimersByTimeAsync(0);
    expect(tokenStore.get(ACCESS_TOKEN_KEY)).toBe("second");
    expect(tokenStore.get(REFRESH_TOKEN_KEY)).toBeNull();
    expect(late).not.toHaveBeenCalled();
  });
});
