// A moderator's action in one channel, told to every feed on the page: during a
// Shared Chat session the other channels hold copies of that channel's messages,
// and a deletion, a timeout or a clearing there must reach them too. Each feed
// publishes its own channel's actions and applies the others' to its copies
// (applySourceModeration, below).
import type { ChannelEvent, ChatMessage } from "../connection/eventSubFrames";
import { withoutWords } from "./channelEvents";
import type { ChatLine } from "./chatLine";

export type SourceModeration = Extract<ChannelEvent, { kind: "messageDeleted" | "userCleared" | "chatCleared" }>;
type Listener = (event: SourceModeration) => void;

const listeners = new Set<Listener>();

export const sharedModeration = {
  publish(event: SourceModeration): void {
    for (const listener of [...listeners]) listener(event);
  },
  /** Hears every channel's actions until the returned operation is called. */
  listen(listener: Listener): () => void {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  },
};

/**
 * Whether a moderator's action in another channel reaches this message: a copy of a
 * message sent there that was deleted, whose sender was timed out or banned there, or
 * whose chat was cleared. A line drawn or one still held by "Chat in step" alike.
 */
export function copyReachedBy(message: Pick<ChatMessage, "source" | "userId">, event: SourceModeration): boolean {
  const source = message.source;
  if (!source || source.broadcasterId !== event.broadcasterId) return false;
  if (event.kind === "messageDeleted") return source.messageId === event.messageId;
  if (event.kind === "userCleared") return message.userId === event.userId;
  return true;
}

/**
 * A feed's list after a moderator acted in another channel: its copies of that
 * channel's messages lose their words as the originals do (a deletion, a timeout or
 * ban of their sender, a clearing). The same list when it holds none.
 */
export function applySourceModeration(list: readonly ChatLine[], event: SourceModeration): readonly ChatLine[] {
  const hit = (line: ChatLine): boolean => !line.deleted && copyReachedBy(line, event);
  if (!list.some(hit)) return list;
  return list.map((line) => (hit(line) ? withoutWords(line) : line));
}
