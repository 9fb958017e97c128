import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EMPTY_DECOR } from "../decorations/chatDecorations";
import { prepareLine, type ChatLine } from "../feed/chatLine";
import type { ChatFeed } from "../feed/useChatFeed";
import { NO_MODES } from "../connection/eventSubFrames";

// Each channel's feed as the tile's panel would hold it; `bound` counts how often a
// panel started a binding (a subscription) for its channel.
const state = vi.hoisted(() => ({
  feeds: new Map<string, ChatFeed>(),
  bound: new Map<string, number>(),
}));
vi.mock("../feed/useChatFeed", () => ({
  useChatFeed: (id: string) => {
    useEffect(() => {
      state.bound.set(id, (state.bound.get(id) ?? 0) + 1);
    }, [id]);
    return state.feeds.get(id);
  },
}));
vi.mock("../decorations/useTwitchEmotes", () => ({ useTwitchEmotes: () => ({ loading: false, categories: [] }) }));

import { ChatPanel } from "../ChatPanel";
import { SharedChatColumn } from "./SharedChatColumn";
import { chatMessage } from "../testing/chatMessage";

const CHANNELS = [
  { id: "100", name: "Ana" },
  { id: "200", name: "Bo" },
  { id: "300", name: "Cy" },
];

function feedOf(lines: ChatLine[], extra: Partial<ChatFeed> = {}): ChatFeed {
  return {
    messages: lines,
    isConnected: true,
    error: null,
    sendMessage: vi.fn(async () => {}),
    clearMessages: () => {},
    modes: NO_MODES,
    ...extra,
  };
}

const say = (channel: string, id: string, text: string) =>
  prepareLine(chatMessage(id, { broadcasterId: channel, fragments: [{ type: "text", text }] }), EMPTY_DECOR, null);

function Wall({ away, shown, audible }: { away: boolean; shown: string[]; audible: string | null }) {
  return (
    <>
      {CHANNELS.map((channel) => (
        <div key={channel.id} data-testid={`tile-${channel.id}`}>
          <ChatPanel channel={channel.name} broadcasterId={channel.id} away={away} />
        </div>
      ))}
      {away && <SharedChatColumn channels={CHANNELS} shownIds={shown} audibleId={audible} />}
    </>
  );
}

const column = () => within(screen.getByTestId("shared-chat"));
const rowTexts = () =>
  Array.from(column().getByTestId("chat-list").querySelectorAll("[data-message-id]"), (row) => row.textContent);

beforeEach(() => {
  state.bound.clear();
  // Spoken in this order across the three channels.
  const a1 = say("100", "1", "hello from ana");
  const b1 = say("200", "1", "hi from bo");
  const a2 = say("100", "2", "ana again");
  const c1 = say("300", "1", "cy here");
  state.feeds = new Map([
    ["100", feedOf([a1, a2])],
    ["200", feedOf([b1])],
    ["300", feedOf([c1])],
  ]);
});
afterEach(cleanup);

describe("SharedChatColumn", () => {
  it("shows every shown channel's lines in the order they arrived, each marked with its channel", () => {
    render(<Wall away shown={["100", "200", "300"]} audible="200" />);
    expect(rowTexts()).toEqual(["In Ana,A: hello from ana", "In Bo,A: hi from bo", "In Ana,A: ana again", "In Cy,A: cy here"]);
    const mark = column().getAllByTitle("Bo")[0]!;
    expect(mark).toHaveAttribute("data-channel-mark", "Bo");
    expect(mark.style.backgroundColor).not.toBe("");
    // The tiles draw nothing of their chats meanwhile.
    expect(within(screen.getByTestId("tile-100")).queryByTestId("chat-list")).toBeNull();
  });

  it("leaves out a hidden chat and shows each channel's error under its name", () => {
    state.feeds.set("300", feedOf(state.feeds.get("300")!.messages as ChatLine[], { error: "Failed to send message" }));
    render(<Wall away shown={["100", "300"]} audible="100" />);
    expect(rowTexts().some((text) => text?.includes("hi from bo"))).toBe(false);
    expect(column().getByRole("alert")).toHaveTextContent("Cy: Failed to send message");
  });

  it("sends to the heard tile's channel, to the user's pick, and again to the heard tile once the sound moves", async () => {
    const { rerender } = render(<Wall away shown={["100", "200", "300"]} audible="200" />);
    const chooser = column().getByRole("combobox", { name: "Send to channel" });
    const send = async (text: string) => {
      fireEvent.change(column().getByPlaceholderText("Message"), { target: { value: text } });
      await act(async () => fireEvent.submit(column().getByPlaceholderText("Message").closest("form")!));
    };
    expect(chooser).toHaveValue("200");
    await send("to bo");
    expect(state.feeds.get("200")!.sendMessage).toHaveBeenCalledWith("to bo");

    fireEvent.change(chooser, { target: { value: "300" } });
    await send("to cy");
    expect(state.feeds.get("300")!.sendMessage).toHaveBeenCalledWith("to cy");
    expect(state.feeds.get("200")!.sendMessage).toHaveBeenCalledTimes(1);

    rerender(<Wall away shown={["100", "200", "300"]} audible="100" />);
    expect(column().getByRole("combobox", { name: "Send to channel" })).toHaveValue("100");
  });

  it("keeps every channel's binding and lines when the chats move into the column and back", () => {
    const { rerender } = render(<Wall away={false} shown={["100", "200", "300"]} audible="100" />);
    rerender(<Wall away shown={["100", "200", "300"]} audible="100" />);
    const later = say("200", "2", "said while shared");
    state.feeds.set("200", feedOf([...state.feeds.get("200")!.messages, later]));
    rerender(<Wall away shown={["100", "200", "300"]} audible="100" />);
    expect(rowTexts().at(-1)).toContain("said while shared");
    rerender(<Wall away={false} shown={["100", "200", "300"]} audible="100" />);

    expect(within(screen.getByTestId("tile-200")).getByText("said while shared")).toBeInTheDocument();
    expect([...state.bound.values()]).toEqual([1, 1, 1]);
  });
});
