// A complete chat message for tests; each test names only what it cares about.
import type { ChatMessage } from "../eventSubFrames";

export function chatMessage(id: string, overrides: Partial<ChatMessage> = {}): ChatMessage {
  return {
    id,
    userId: "1",
    userName: "a",
    userDisplayName: "A",
    userColor: "#9146FF",
    fragments: [{ type: "text", text: id }],
    timestamp: new Date(0),
    badges: [],
    broadcasterId: "100",
    reply: null,
    ...overrides,
  };
}
