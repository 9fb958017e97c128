import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The loader keeps page-wide state, so each test gets a fresh copy of the module.
async function freshLoader() {
  vi.resetModules();
  return (await import("./embedScript")).loadEmbedScript;
}

const scripts = () => [...document.querySelectorAll<HTMLScriptElement>("script")];

describe("loadEmbedScript", () => {
  beforeEach(() => {
    document.body.innerHTML = "";
  });
  afterEach(() => vi.restoreAllMocks());

  it("inserts one script for many callers and releases them in order of arrival", async () => {
    const load = await freshLoader();
    const released: number[] = [];
    const calls = [1, 2, 3, 4, 5, 6, 7, 8, 9].map((n) => load().then(() => released.push(n)));
    expect(scripts()).toHaveLength(1);
    expect(scripts()[0].src).toMatch(/\/js\/embed\/v1\.js$/);
    expect(released).toEqual([]);

    scripts()[0].dispatchEvent(new Event("load"));
    await Promise.all(calls);
    expect(released).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);

    // Once loaded, later callers complete without another request.
    await load();
    expect(scripts()).toHaveLength(1);
  });

  it("on a failed load logs, rejects every waiter and lets the next caller try again", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const load = await freshLoader();
    const first = load();
    const second = load();
    scripts()[0].dispatchEvent(new Event("error"));
    await expect(first).rejects.toThrow();
    await expect(second).rejects.toThrow();
    expect(error).toHaveBeenCalledWith("Failed to load the Twitch player script:", expect.stringContaining("/js/embed/v1.js"));
    expect(scripts()).toHaveLength(0);

    const retry = load();
    expect(scripts()).toHaveLength(1);
    scripts()[0].dispatchEvent(new Event("load"));
    await expect(retry).resolves.toBeUndefined();
  });
});
