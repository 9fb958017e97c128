import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { REFRESH_TOKEN_KEY, tokenStore } from "../shell/tokenStore";
import type { DeviceCodeState } from "./deviceCode";
import { createDeviceFlow } from "./deviceFlow";
import { installTokenBridge, type BridgeStub } from "./testing/bridgeStub";
import { scriptFetch, type Answer } from "../testing/scriptedFetch";

const T0 = Date.UTC(2026, 0, 1);
const device = (extra: Record<string, unknown> = {}): Answer => ({
  json: {
    device_code: "dev-secret",
    user_code: "ABCD-EFGH",
    verification_uri: "https://sim.example/activate",
    expires_in: 1800,
    interval: 5,
    ...extra,
  },
});
const pending: Answer = { status: 400, json: { status: 400, message: "authorization_pending" } };
const says = (message: string): Answer => ({ status: 400, json: { status: 400, message } });
const granted = (refresh_token?: string): Answer => ({ json: { access_token: "acc", refresh_token } });

let bridge: BridgeStub;
let published: (DeviceCodeState | null)[];
let validate: ReturnType<typeof vi.fn>;
let opener: ReturnType<typeof vi.fn>;
let log: ReturnType<typeof vi.spyOn>;
let warn: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;

function flow() {
  return createDeviceFlow({
    validateAccessToken: validate as (t: string) => Promise<boolean>,
    publish: (s) => published.push(s),
    openVerificationPage: opener as (u: string) => Promise<void>,
  });
}
const current = () => published.at(-1) ?? null;
/** Times of token requests, in ms after the device response. */
const pollTimes = (net: ReturnType<typeof scriptFetch>) => net.callsTo("POST", "/oauth2/token").map((c) => c.at - T0);

beforeEach(async () => {
  bridge = await installTokenBridge();
  vi.useFakeTimers({ now: T0 });
  published = [];
  validate = vi.fn(async () => true);
  opener = vi.fn(async () => {});
  log = vi.spyOn(console, "log").mockImplementation(() => {});
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  error = vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(async () => {
  vi.useRealTimers();
  await tokenStore.flush();
  bridge.uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("requestDeviceCode", () => {
  it("sends the form in order, shows the code, opens the page and never logs the device code", async () => {
    const net = scriptFetch({ "POST /oauth2/device": device(), "POST /oauth2/token": pending });
    flow().login();
    await vi.advanceTimersByTimeAsync(0);

    const [req] = net.callsTo("POST", "/oauth2/device");
    expect(req.body).toBe(
      "client_id=pnlr0demo0client0id00000000000&scopes=user%3Aread%3Asubscriptions+user%3Aread%3Afollows+user%3Aread%3Achat+user%3Awrite%3Achat+user%3Aread%3Aemotes",
    );
    expect(req.headers["content-type"]).toBe("application/x-www-form-urlencoded");
    expect(current()).toEqual({
      userCode: "ABCD-EFGH",
      verificationUri: "https://sim.example/activate",
      deviceCode: "dev-secret",
      expiresAt: T0 + 1800_000,
      interval: 5,
    });
    expect(opener).toHaveBeenCalledWith("https://sim.example/activate");
    expect(log).toHaveBeenCalledWith("Login clicked - starting Device Code Flow");
    expect(log).toHaveBeenCalledWith("Device code response:", "ABCD-EFGH", "https://sim.example/activate", 1800, 5);
    expect(JSON.stringify(log.mock.calls)).not.toContain("dev-secret");
  });

  it.each([
    ["a refusal", { status: 400, text: "invalid client" } as Answer, "Failed to get device code: invalid client"],
    ["a network failure", new TypeError("Failed to fetch") as Answer, "Failed to fetch"],
    ["an unreadable answer", { text: "oops" } as Answer, "JSON"],
  ])("%s ends the flow with a console error and no code view", async (_name, answer, message) => {
    const net = scriptFetch({ "POST /oauth2/device": answer });
    await flow().requestDeviceCode();
    expect(error).toHaveBeenCalledWith(
      "Device code flow error:",
      expect.objectContaining({ message: expect.stringContaining(message) }),
    );
    expect(published).toEqual([null]);
    expect(opener).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(net.calls).toHaveLength(1);
  });

  it("ignores a second press while the device request is under way", async () => {
    let release!: () => void;
    const net = scriptFetch({
      "POST /oauth2/device": () => new Promise<Answer>((r) => (release = () => r(device()))),
      "POST /oauth2/token": pending,
    });
    const f = flow();
    f.login();
    f.login();
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(net.callsTo("POST", "/oauth2/device")).toHaveLength(1);
    f.login(); // a new press after the answer starts a flow of its own
    expect(net.callsTo("POST", "/oauth2/device")).toHaveLength(2);
  });

  it("goes on polling when the browser cannot be opened", async () => {
    opener.mockRejectedValue("No handler for https");
    const net = scriptFetch({ "POST /oauth2/device": device(), "POST /oauth2/token": pending });
    flow().login();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(warn).toHaveBeenCalledWith("Could not auto-open browser:", "No handler for https");
    expect(current()?.verificationUri).toBe("https://sim.example/activate");
    expect(pollTimes(net)).toEqual([5000, 10_000]);
  });
});

describe("pollDeviceToken timing", () => {
  // Each case: the device response's extras, the token answers in turn, how long
  // to run, and when the token requests must go out.
  it.each([
    ["no interval means every 5 s", {}, [pending], 16_000, [5000, 10_000, 15_000]],
    ["an interval of 0 means 5 s", { interval: 0 }, [pending], 11_000, [5000, 10_000]],
    // A gap that is not a positive number would otherwise have the requests follow
    // each other without pause.
    ["a negative interval means 5 s", { interval: -3 }, [pending], 11_000, [5000, 10_000]],
    ["an interval written as text means 5 s", { interval: "soon" }, [pending], 11_000, [5000, 10_000]],
    // Held to 1-60 s: a timer above 2^31 ms would fire at once, and poll back to back.
    ["a fraction of a second is held to 1 s", { interval: 0.001 }, [pending], 3500, [1000, 2000, 3000]],
    ["an interval past the timer's range is held to 60 s", { interval: 2 ** 31 }, [pending], 130_000, [60_000, 120_000]],
    ["an interval of an hour is held to 60 s", { interval: 3600, expires_in: 1800 }, [pending], 130_000, [60_000, 120_000]],
    [
      "slow_down adds 5 s to one gap only",
      { interval: 5 },
      [pending, says("slow_down"), pending],
      26_000,
      [5000, 10_000, 20_000, 25_000],
    ],
    [
      "two slow_downs add 5 s each",
      { interval: 2 },
      [says("slow_down"), says("slow_down"), pending],
      19_000,
      [2000, 9000, 16_000, 18_000],
    ],
    ["an unknown answer keeps the interval", { interval: 3 }, [says("something_new"), { json: {} }], 10_000, [3000, 6000, 9000]],
    [
      "a failed request keeps polling",
      { interval: 3 },
      [new TypeError("Failed to fetch"), { text: "bad" }, pending],
      10_000,
      [3000, 6000, 9000],
    ],
    // Expiry is tested before each wait: the request whose wait crosses it still goes out.
    ["expiry stops polling at the next test", { expires_in: 7, interval: 5 }, [pending], 60_000, [5000, 10_000]],
  ])("%s", async (_name, extra, answers, runMs, times) => {
    const net = scriptFetch({ "POST /oauth2/device": device(extra), "POST /oauth2/token": answers });
    flow().login();
    await vi.advanceTimersByTimeAsync(runMs);
    expect(pollTimes(net)).toEqual(times);
  });

  it("logs each failed request and clears the code view once the code has expired", async () => {
    scriptFetch({ "POST /oauth2/device": device({ expires_in: 7 }), "POST /oauth2/token": new TypeError("Failed to fetch") });
    flow().login();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(error).toHaveBeenCalledTimes(2);
    expect(error).toHaveBeenCalledWith("Polling error:", expect.any(TypeError));
    expect(current()).toBeNull();
  });

  it.each([
    ["expired_token", "Device code expired"],
    ["access_denied", "User denied access"],
  ])("%s stops polling and clears the code view", async (message, line) => {
    const net = scriptFetch({ "POST /oauth2/device": device(), "POST /oauth2/token": [pending, says(message)] });
    flow().login();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(log).toHaveBeenCalledWith(line);
    expect(pollTimes(net)).toEqual([5000, 10_000]);
    expect(current()).toBeNull();
    expect(validate).not.toHaveBeenCalled();
  });
});

describe("pollDeviceToken success", () => {
  it.each([
    ["with a refresh token stores it before validating", "ref", "ref"],
    ["without a refresh token writes none", undefined, null],
  ])("%s", async (_name, refresh, stored) => {
    let refreshAtValidation: string | null = "unset";
    validate.mockImplementation(async () => {
      refreshAtValidation = tokenStore.get(REFRESH_TOKEN_KEY);
      return true;
    });
    const net = scriptFetch({ "POST /oauth2/device": device(), "POST /oauth2/token": [pending, granted(refresh)] });
    flow().login();
    await vi.advanceTimersByTimeAsync(60_000);

    expect(log).toHaveBeenCalledWith("Got access token!");
    expect(validate).toHaveBeenCalledExactlyOnceWith("acc");
    expect(refreshAtValidation).toBe(stored);
    expect(current()).toBeNull();
    expect(pollTimes(net)).toEqual([5000, 10_000]);
    const [req] = net.callsTo("POST", "/oauth2/token");
    expect(req.body).toBe(
      "client_id=pnlr0demo0client0id00000000000&device_code=dev-secret&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code",
    );
  });
});

describe("cancelDeviceCodeFlow", () => {
  it("during a wait clears the code view at once and sends nothing more", async () => {
    const net = scriptFetch({ "POST /oauth2/device": device(), "POST /oauth2/token": pending });
    const f = flow();
    f.login();
    await vi.advanceTimersByTimeAsync(7000);
    f.cancelDeviceCodeFlow();
    expect(current()).toBeNull();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(pollTimes(net)).toEqual([5000]);
  });

  it("while the browser is being opened also stops the polling that would follow", async () => {
    let opened!: () => void;
    opener.mockImplementation(() => new Promise<void>((r) => (opened = r)));
    const net = scriptFetch({ "POST /oauth2/device": device(), "POST /oauth2/token": pending });
    const f = flow();
    f.login();
    await vi.advanceTimersByTimeAsync(0);
    f.cancelDeviceCodeFlow();
    opened();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(pollTimes(net)).toEqual([]);
    expect(current()).toBeNull();
  });

  it("does not stop a request already on its way: an approval in it still signs in", async () => {
    let answer!: (a: Answer) => void;
    scriptFetch({
      "POST /oauth2/device": device(),
      "POST /oauth2/token": () => new Promise<Answer>((r) => (answer = r)),
    });
    const f = flow();
    f.login();
    await vi.advanceTimersByTimeAsync(5000);
    f.cancelDeviceCodeFlow();
    answer(granted());
    await vi.advanceTimersByTimeAsync(0);
    expect(validate).toHaveBeenCalledExactlyOnceWith("acc");
  });

  it("an old loop ending late leaves a newer sign-in's code view and polling alone", async () => {
    const net = scriptFetch({
      "POST /oauth2/device": [device({ user_code: "OLD-CODE" }), device({ user_code: "NEW-CODE", device_code: "dev2" })],
      "POST /oauth2/token": pending,
    });
    const f = flow();
    f.login();
    await vi.advanceTimersByTimeAsync(1000);
    f.cancelDeviceCodeFlow();
    f.login();
    await vi.advanceTimersByTimeAsync(0);
    expect(current()?.userCode).toBe("NEW-CODE");

    // The old loop's wait ends at 5 s and it leaves; the new one polls on.
    await vi.advanceTimersByTimeAsync(10_000);
    expect(current()?.userCode).toBe("NEW-CODE");
    const codes = net.callsTo("POST", "/oauth2/token").map((c) => new URLSearchParams(c.body!).get("device_code"));
    expect(codes).toEqual(["dev2", "dev2"]);
  });
});
