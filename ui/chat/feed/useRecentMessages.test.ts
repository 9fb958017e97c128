import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { chatSettings } from "../settings/chatSettings";
import { useRecentMessages } from "./useRecentMessages";
import { scriptFetch } from "../../testing/scriptedFetch";

const line = (id: string, text: string) =>
  `@id=${id};room-id=100;tmi-sent-ts=1700000000000;user-id=7;display-name=Ana :ana!ana@ana.tmi.twitch.tv PRIVMSG #chan :${text}`;

beforeEach(() => {
  chatSettings().update({ loadRecentMessages: true });
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  chatSettings().update({ loadRecentMessages: true });
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("recent messages when a chat opens", () => {
  it("asks the service for the channel's last hundred, without what moderators removed, and hands them to the feed", async () => {
    const net = scriptFetch({
      "GET /api/v2/recent-messages/chan": { json: { messages: [line("a", "hi"), line("b", "yo")], error: null } },
    });
    const addHistory = vi.fn();
    renderHook(() => useRecentMessages("chan", "100", addHistory));
    await waitFor(() => expect(addHistory).toHaveBeenCalledTimes(1));
    expect(net.calls[0]!.url.searchParams.toString()).toBe("limit=100&hideModerationMessages=true&hideModeratedMessages=true");
    expect(addHistory.mock.calls[0]![0].map((m: { id: string }) => m.id)).toEqual(["a", "b"]);
  });

  it.each<[string, () => void, unknown]>([
    [
      "with the setting off",
      () => chatSettings().update({ loadRecentMessages: false }),
      { json: { messages: [line("a", "hi")] } },
    ],
    ["when the service fails", () => {}, { status: 503, json: {} }],
    ["when it has nothing", () => {}, { json: { messages: [], error: "channel not joined" } }],
  ])("adds nothing %s", async (_, arrange, answer) => {
    arrange();
    const net = scriptFetch({ "GET /api/v2/recent-messages/chan": answer as never });
    const addHistory = vi.fn();
    const { unmount } = renderHook(() => useRecentMessages("chan", "100", addHistory));
    if (!chatSettings().get().loadRecentMessages) expect(net.calls).toHaveLength(0);
    else await waitFor(() => expect(net.calls).toHaveLength(1));
    // The answer's promise chain settles within the next act.
    await act(async () => {});
    expect(addHistory).not.toHaveBeenCalled();
    unmount();
  });
});
