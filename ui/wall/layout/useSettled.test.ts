import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useSettled } from "./useSettled";

afterEach(() => vi.useRealTimers());

describe("useSettled", () => {
  it("takes the first known value at once, a later one only once it has stood, and forgets one that came and went", async () => {
    vi.useFakeTimers();
    const { result, rerender } = renderHook(({ value }: { value: string | null }) => useSettled(value, 500), {
      initialProps: { value: null as string | null },
    });
    expect(result.current).toBeNull();
    rerender({ value: "own" });
    expect(result.current).toBe("own");

    // A drag of the window's edge: the value flickers and comes back before it settles.
    rerender({ value: "shared" });
    await act(() => vi.advanceTimersByTimeAsync(400));
    rerender({ value: "own" });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(result.current).toBe("own");

    rerender({ value: "shared" });
    await act(() => vi.advanceTimersByTimeAsync(499));
    expect(result.current).toBe("own");
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(result.current).toBe("shared");
    // A measure that goes away (the grid not laid out) keeps what was settled.
    rerender({ value: null });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(result.current).toBe("shared");
  });
});
