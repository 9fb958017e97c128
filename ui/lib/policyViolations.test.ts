import { describe, expect, it, vi } from "vitest";
import { blockedKind, violationLogger, MAX_LOGGED_KINDS } from "./policyViolations";

describe("policy violations", () => {
  it.each([
    ["https://evil.example/a.js?x=1", "https://evil.example"],
    ["http://127.0.0.1:9/x", "http://127.0.0.1:9"],
    ["inline", "inline"],
    ["eval", "eval"],
    ["data:image/png;base64,AAAA", "data"],
    ["", "(none)"],
  ])("counts %j as the kind %j", (uri, kind) => {
    expect(blockedKind(uri)).toBe(kind);
  });

  it("logs each kind once, and stops after a bounded number of kinds", () => {
    const log = vi.fn();
    const report = violationLogger("Test", log);
    for (let i = 0; i < 100; i++) report({ effectiveDirective: "img-src", blockedURI: `https://cdn.example/${i}.png` });
    report({ effectiveDirective: "connect-src", blockedURI: "https://cdn.example/x" });
    expect(log.mock.calls).toEqual([
      ["Test: content policy refused", "img-src https://cdn.example"],
      ["Test: content policy refused", "connect-src https://cdn.example"],
    ]);
    for (let i = 0; i < MAX_LOGGED_KINDS + 10; i++)
      report({ effectiveDirective: "img-src", blockedURI: `https://h${i}.example/` });
    expect(log).toHaveBeenCalledTimes(MAX_LOGGED_KINDS + 1);
    expect(log.mock.calls.at(-1)).toEqual(["Test: content policy refused more kinds of load; not logging them"]);
  });
});
