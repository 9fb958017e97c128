import { act, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invokeCommand } from "../shell/bridge";
import { NetworkIndicator } from "./NetworkIndicator";
import { useNetworkStats } from "./useNetworkStats";

vi.mock("../shell/bridge", () => ({ invokeCommand: vi.fn() }));
const invoke = vi.mocked(invokeCommand);

type Answer = { in: number; out?: number } | { fail: string } | { rows: unknown };

/** Queues the shell's answers, one per poll, in order. */
function answers(...queue: Answer[]) {
  invoke.mockReset();
  for (const answer of queue) {
    if ("fail" in answer) invoke.mockRejectedValueOnce(answer.fail);
    else if ("rows" in answer) invoke.mockResolvedValueOnce(answer.rows);
    else
      invoke.mockResolvedValueOnce([
        // Two rows, so the sums are really sums.
        { process_name: "panelora", bytes_in: answer.in - 100, bytes_out: (answer.out ?? 0) - 1 },
        { process_name: "WebKitNetworkProcess", bytes_in: 100, bytes_out: 1 },
      ]);
  }
}

function shown() {
  const box = screen.getByTestId("network-indicator");
  return { rate: box.textContent, tooltip: box.getAttribute("title") };
}

async function settle() {
  await act(async () => {});
}

async function tick(ms = 2000) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe("NetworkIndicator", () => {
  let consoleError: ReturnType<typeof vi.spyOn>;
  let consoleLog: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_000);
    consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    consoleLog = vi.spyOn(console, "log").mockImplementation(() => {});
  });

  afterEach(() => {
    vi.useRealTimers();
    consoleError.mockRestore();
    consoleLog.mockRestore();
  });

  it("primes on the first answer and shows the rate and total from the second", async () => {
    answers({ in: 10_000 }, { in: 30_480 });
    render(<NetworkIndicator />);
    expect(shown()).toEqual({ rate: "0 B/s", tooltip: "Total: 0 B" });

    await settle();
    expect(invoke).toHaveBeenCalledWith("get_all_network_stats");
    expect(shown()).toEqual({ rate: "0 B/s", tooltip: "Total: 0 B" });

    await tick();
    expect(shown()).toEqual({ rate: "10.0 KB/s", tooltip: "Total: 29.8 KB" });
  });

  it("asks nothing while the page is hidden, and back on view starts its rate afresh", async () => {
    const visibility = vi.spyOn(document, "visibilityState", "get");
    const setHidden = (hidden: boolean) => {
      visibility.mockReturnValue(hidden ? "hidden" : "visible");
      document.dispatchEvent(new Event("visibilitychange"));
    };
    // 10 KB/s on view; 1 MB moved over the minute away; then 20 KB/s again.
    answers({ in: 10_000 }, { in: 30_480 }, { in: 1_030_480 }, { in: 1_071_440 });
    render(<NetworkIndicator />);
    await settle();
    await tick();
    expect(shown().rate).toBe("10.0 KB/s");
    await act(async () => setHidden(true));
    await tick(60_000);
    expect(invoke).toHaveBeenCalledTimes(2);
    await act(async () => setHidden(false));
    await settle();
    expect(invoke).toHaveBeenCalledTimes(3);
    // Not the minute's average: the first sample back only primes the next.
    expect(shown().rate).toBe("10.0 KB/s");
    await tick();
    expect(shown().rate).toBe("20.0 KB/s");
    visibility.mockRestore();
  });

  it.each([
    ["sums that shrink", { in: 5_000 }, "0 B/s", "Total: 4.9 KB"],
    ["an empty list", { rows: [] }, "0 B/s", "Total: 0 B"],
    ["rows with missing counts", { rows: [{ process_name: "panelora" }] }, "0 B/s", "Total: 0 B"],
  ])("after %s the rate falls to zero and the total follows", async (_case, last, rate, tooltip) => {
    answers({ in: 10_000 }, { in: 30_480 }, last as Answer);
    render(<NetworkIndicator />);
    await settle();
    await tick();
    expect(shown().rate).toBe("10.0 KB/s");
    await tick();
    expect(shown()).toEqual({ rate, tooltip });
  });

  it("logs a failed poll, keeps the display, and measures the next rate from the last good sample", async () => {
    answers({ in: 10_000 }, { in: 30_480 }, { fail: "Failed to run nettop: program not found" }, { in: 71_440 });
    render(<NetworkIndicator />);
    await settle();
    await tick();
    expect(shown().rate).toBe("10.0 KB/s");

    await tick();
    expect(consoleError).toHaveBeenCalledWith("Failed to get network stats:", "Failed to run nettop: program not found");
    expect(shown()).toEqual({ rate: "10.0 KB/s", tooltip: "Total: 29.8 KB" });

    // 40960 more bytes over the 4 s since the last good sample.
    await tick();
    expect(shown()).toEqual({ rate: "10.0 KB/s", tooltip: "Total: 69.8 KB" });
    expect(consoleLog).toHaveBeenCalledWith("Network stats available again");
  });

  it("never leaves the zero state while every call fails, and logs the failure once", async () => {
    invoke.mockReset();
    invoke.mockRejectedValue("Failed to read traffic counters: socket diagnostics unavailable: Operation not permitted");
    render(<NetworkIndicator />);
    await settle();
    await tick(6000);
    expect(invoke).toHaveBeenCalledTimes(4);
    expect(consoleError).toHaveBeenCalledTimes(1);
    expect(consoleError).toHaveBeenCalledWith(
      "Failed to get network stats:",
      "Failed to read traffic counters: socket diagnostics unavailable: Operation not permitted",
    );
    expect(shown()).toEqual({ rate: "0 B/s", tooltip: "Total: 0 B" });
  });

  it("logs only changes of state: a new failure, a different one, the recovery, a failure again", async () => {
    const first = "Failed to read traffic counters: /proc: Permission denied";
    const second = "Failed to read traffic counters: socket diagnostics unavailable: Operation not permitted";
    answers(
      { fail: first },
      { fail: first },
      { fail: second },
      { fail: second },
      { in: 1_000 },
      { in: 2_000 },
      { fail: first },
      { fail: first },
    );
    render(<NetworkIndicator />);
    await settle();
    await tick(14_000);
    expect(invoke).toHaveBeenCalledTimes(8);
    expect(consoleError.mock.calls).toEqual([
      ["Failed to get network stats:", first],
      ["Failed to get network stats:", second],
      ["Failed to get network stats:", first],
    ]);
    expect(consoleLog.mock.calls).toEqual([["Network stats available again"]]);
  });

  it("stops polling when it goes away", async () => {
    invoke.mockReset();
    invoke.mockResolvedValue([]);
    const { unmount } = render(<NetworkIndicator />);
    await settle();
    unmount();
    const calls = invoke.mock.calls.length;
    await tick(10_000);
    expect(invoke.mock.calls.length).toBe(calls);
  });
});

describe("useNetworkStats", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_000);
  });

  afterEach(() => {
    vi.useRealTimers();
  });

  it("keeps the rates when two samples carry the same timestamp, and keeps the previous sample across an interval change", async () => {
    answers({ in: 0, out: 0 }, { in: 20_480, out: 2_048 }, { in: 40_960, out: 4_096 }, { in: 61_440, out: 6_144 });
    const { result, rerender } = renderHook(({ interval }) => useNetworkStats(interval), {
      initialProps: { interval: 2000 },
    });
    await settle();
    await tick();
    expect(result.current).toEqual({
      downloadRate: 10_240,
      uploadRate: 1_024,
      totalDownload: 20_480,
      totalUpload: 2_048,
    });

    // A changed interval polls at once, in the same millisecond as the last sample.
    rerender({ interval: 4000 });
    await settle();
    expect(result.current).toEqual({
      downloadRate: 10_240,
      uploadRate: 1_024,
      totalDownload: 40_960,
      totalUpload: 4_096,
    });

    // The new timer runs at the new period and compares with the same-millisecond sample.
    await tick(2000);
    expect(invoke).toHaveBeenCalledTimes(3);
    await tick(2000);
    expect(result.current).toEqual({
      downloadRate: 5_120,
      uploadRate: 512,
      totalDownload: 61_440,
      totalUpload: 6_144,
    });
  });
});
