// Each channel's chat feed, as the one that runs it last published it: what the
// shared chat column reads. A feed runs inside its tile's chat panel whether that
// panel is drawn or not, so moving chats into the column and back never subscribes
// again or loses a message; the column only reads.
import { useSyncExternalStore } from "react";
import type { ChatFeed } from "./useChatFeed";

type Listener = () => void;

export class FeedRegistry {
  private feeds = new Map<string, ChatFeed>();
  private listeners = new Set<Listener>();
  // A new map per change, so that readers can compare snapshots.
  private snapshot: ReadonlyMap<string, ChatFeed> = new Map();

  publish(channelId: string, feed: ChatFeed): void {
    if (this.feeds.get(channelId) === feed) return;
    this.feeds.set(channelId, feed);
    this.changed();
  }

  /** Only the feed that published may take its entry back: a newer one may have replaced it. */
  withdraw(channelId: string, feed: ChatFeed): void {
    if (this.feeds.get(channelId) !== feed) return;
    this.feeds.delete(channelId);
    this.changed();
  }

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  current = (): ReadonlyMap<string, ChatFeed> => this.snapshot;

  private changed(): void {
    this.snapshot = new Map(this.feeds);
    for (const listener of this.listeners) listener();
  }
}

export const chatFeeds = new FeedRegistry();

/** Every published feed, redrawn when one changes. */
export function usePublishedFeeds(registry: FeedRegistry = chatFeeds): ReadonlyMap<string, ChatFeed> {
  return useSyncExternalStore(registry.subscribe, registry.current);
}
