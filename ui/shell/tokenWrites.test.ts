import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  LOG_WRITE_FAILED,
  TOKEN_FAILURES_BEFORE_NOTICE,
  TOKEN_RETRY_MAX_MS,
  createTokenWriter,
  retryDelay,
  type TokenWriter,
} from "./tokenWrites";

/** A native store that fails while `failing` is set, and records what reached it. */
class FlakyStore {
  failing = false;
  attempts: string[] = [];
  stored = new Map<string, string>();
  async send(command: string, args: Record<string, unknown>) {
    const key = String(args.key);
    this.attempts.push(`${command.split("|")[1]} ${key}${args.value === undefined ? "" : `=${String(args.value)}`}`);
    if (this.failing) throw "Token store failed: the keyring went away";
    if (command.endsWith("|set")) this.stored.set(key, String(args.value));
    else this.stored.delete(key);
  }
}

const set = (key: string, value: string) => ({ command: "plugin:token-store|set", key, args: { key, value } });
const remove = (key: string) => ({ command: "plugin:token-store|remove", key, args: { key } });

let store: FlakyStore;
let writer: TokenWriter;
let noticeChanges: boolean[];
let errors: unknown[][];

beforeEach(() => {
  vi.useFakeTimers();
  store = new FlakyStore();
  noticeChanges = [];
  writer = createTokenWriter({
    send: (command, args) => store.send(command, args),
    onNoticeChange: () => noticeChanges.push(writer.noticeShown()),
  });
  errors = [];
  vi.spyOn(console, "error").mockImplementation((...args) => void errors.push(args));
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => {
  writer.stop();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("token writes", () => {
  it("waits longer after each failure, up to a minute", () => {
    expect([1, 2, 3, 4, 5, 6, 7, 8, 20].map(retryDelay)).toEqual([
      1000,
      2000,
      4000,
      8000,
      16000,
      32000,
      TOKEN_RETRY_MAX_MS,
      TOKEN_RETRY_MAX_MS,
      TOKEN_RETRY_MAX_MS,
    ]);
  });

  it("retries a failed write until it is stored, tells the user once, and never logs the token", async () => {
    store.failing = true;
    writer.write(set("twitch_refresh_token", "secret-refresh"));
    await writer.settled();
    expect(store.attempts).toHaveLength(1);
    expect(writer.noticeShown()).toBe(false);

    // Each retry waits out its delay: nothing is sent a moment before it.
    for (let failures = 1; failures < TOKEN_FAILURES_BEFORE_NOTICE; failures++) {
      await vi.advanceTimersByTimeAsync(retryDelay(failures) - 1);
      expect(store.attempts).toHaveLength(failures);
      await vi.advanceTimersByTimeAsync(1);
      expect(store.attempts).toHaveLength(failures + 1);
    }
    expect(noticeChanges).toEqual([true]);

    // The user reads the notice; ten more minutes of failures do not bring it back.
    writer.dismissNotice();
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(noticeChanges).toEqual([true, false]);
    const attempts = store.attempts.length;
    expect(attempts).toBeGreaterThan(TOKEN_FAILURES_BEFORE_NOTICE + 5);
    expect(attempts).toBeLessThan(TOKEN_FAILURES_BEFORE_NOTICE + 20);

    // The keyring comes back: the next retry stores the token.
    store.failing = false;
    await vi.advanceTimersByTimeAsync(TOKEN_RETRY_MAX_MS);
    expect(store.stored.get("twitch_refresh_token")).toBe("secret-refresh");
    expect(new Set(store.attempts)).toEqual(new Set(["set twitch_refresh_token=secret-refresh"]));
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(store.attempts).toHaveLength(attempts + 1);

    // One line for the whole run of failures, naming the key and never the token.
    expect(errors).toHaveLength(1);
    expect(errors[0][0]).toBe(LOG_WRITE_FAILED);
    expect(JSON.stringify(errors)).not.toContain("secret-refresh");

    // Failing anew after a success is a new run: the user is told again.
    store.failing = true;
    writer.write(set("twitch_access_token", "a2"));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(noticeChanges).toEqual([true, false, true]);
    store.failing = false;
    await vi.advanceTimersByTimeAsync(TOKEN_RETRY_MAX_MS);
    expect(noticeChanges).toEqual([true, false, true, false]);
  });

  it("keeps the order of writes and retries only the newest value of a key", async () => {
    store.failing = true;
    writer.write(set("twitch_access_token", "a1"));
    writer.write(set("twitch_refresh_token", "r1"));
    await writer.settled();
    // While a1 waits for its retry, the session moves on twice.
    writer.write(set("twitch_access_token", "a2"));
    writer.write(remove("twitch_access_token"));
    store.failing = false;
    await vi.advanceTimersByTimeAsync(retryDelay(1));
    await writer.settled();
    expect(store.attempts).toEqual(["set twitch_access_token=a1", "set twitch_refresh_token=r1", "remove twitch_access_token"]);
    expect(store.stored).toEqual(new Map([["twitch_refresh_token", "r1"]]));
  });

  it("sends nothing more and holds no timer once stopped", async () => {
    store.failing = true;
    writer.write(set("twitch_access_token", "a1"));
    await writer.settled();
    expect(vi.getTimerCount()).toBe(1);
    writer.stop();
    expect(vi.getTimerCount()).toBe(0);
    writer.write(set("twitch_access_token", "a2"));
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(store.attempts).toEqual(["set twitch_access_token=a1"]);
  });
});
