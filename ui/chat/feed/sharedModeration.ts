// A moderator's action in one channel, told to every feed on the page: during a
// Shared Chat session the other channels hold copies of that channel's messages,
// and a deletion, a timeout or a clearing there must reach them too. Each feed
// publishes its own channel's actions and applies the others' to its copies
// (applySourceModeration in sharedChat.ts).
import type { ChannelEvent } from "../connection/eventSubFrames";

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
