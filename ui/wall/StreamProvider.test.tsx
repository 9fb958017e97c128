import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { channel } from "../testing/channel";
import { StreamProvider, useStreams } from "./StreamProvider";
import { SILENT_WAV_URI } from "./streamSet";

const wrapper = ({ children }: { children: ReactNode }) => <StreamProvider>{children}</StreamProvider>;

describe("StreamProvider", () => {
  let played: { src: string; volume: number }[];
  let warn: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    played = [];
    vi.spyOn(window.HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
      played.push({ src: this.src, volume: this.volume });
      return Promise.reject(new DOMException("not allowed", "NotAllowedError"));
    });
    warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  it("fails outside a provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useStreams())).toThrow("useStreams must be used within a StreamProvider");
  });

  it("adds with a UUID, plays the silent sound at volume 0, and survives a refused playback", () => {
    const { result } = renderHook(() => useStreams(), { wrapper });
    act(() => result.current.addStream(channel("1")));
    expect(result.current.streams).toHaveLength(1);
    expect(result.current.streams[0].id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(result.current.activeStreamId).toBe(result.current.streams[0].id);
    expect(played).toEqual([{ src: SILENT_WAV_URI, volume: 0 }]);
  });

  it("sees its own earlier operations within one event and warns once per refusal without sound", () => {
    const { result } = renderHook(() => useStreams(), { wrapper });
    act(() => {
      for (let i = 0; i < 10; i++) result.current.addStream(channel(String(i)));
      result.current.addStream(channel("0"));
    });
    expect(result.current.streams).toHaveLength(9);
    expect(result.current.layout).toBe("3x3");
    expect(result.current.isAtMaxCapacity).toBe(true);
    expect(played).toHaveLength(9);
    expect(warn.mock.calls).toEqual([["Maximum streams reached"], ["Maximum streams reached"]]);

    act(() => result.current.removeStream(result.current.streams[0].id));
    act(() => result.current.addStream(channel("3")));
    expect(warn).toHaveBeenLastCalledWith("Channel already in grid");
    expect(result.current.isAtMaxCapacity).toBe(false);
  });

  it("exposes swaps through getStreamOrder without reordering streams", () => {
    const { result } = renderHook(() => useStreams(), { wrapper });
    act(() => {
      result.current.addStream(channel("a"));
      result.current.addStream(channel("b"));
    });
    const [a, b] = result.current.streams.map((e) => e.id);
    act(() => result.current.swapStreams(a, b));
    expect(result.current.getStreamOrder(a)).toBe(1);
    expect(result.current.getStreamOrder(b)).toBe(0);
    expect(result.current.streams.map((e) => e.id)).toEqual([a, b]);
  });
});
