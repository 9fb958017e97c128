// A complete chat message for tests; each test names only what it cares about.
import type { ChatMessage } from "../connection/eventSubFrames";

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

/**
 * The address an image shows at one device pixel a pixel: its srcset's first
 * candidate where it has one (rows set no `src` then), its `src` otherwise.
 */
export function shownSource(img: Element | null | undefined): string | null {
  if (!img) return null;
  const set = img.getAttribute("srcset");
  if (set !== null) return set.split(",")[0]!.trim().split(/\s+/)[0] ?? null;
  return img.getAttribute("src");
}
