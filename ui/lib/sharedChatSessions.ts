// Which channels of the wall are in a Twitch Shared Chat session, and with whom.
// Chat learns it (ui/chat/sharedSession.ts) and the wall marks the tiles: shared
// code, because those two features must not import each other. One page-wide board
// keyed by the channel's id.

export interface SharedChatSession {
  id: string;
  hostId: string;
  /** Every channel in the session, this one included. */
  participantIds: readonly string[];
}

export class SharedChatBoard {
  private readonly sessions = new Map<string, SharedChatSession>();
  private readonly listeners = new Set<() => void>();

  /** The channel's session as last learnt; null when it is in none. */
  get(channelId: string): SharedChatSession | null {
    return this.sessions.get(channelId) ?? null;
  }

  set(channelId: string, session: SharedChatSession | null): void {
    const before = this.sessions.get(channelId) ?? null;
    if (sameSession(before, session)) return;
    if (session === null) this.sessions.delete(channelId);
    else this.sessions.set(channelId, session);
    for (const listener of [...this.listeners]) listener();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }
}

function sameSession(a: SharedChatSession | null, b: SharedChatSession | null): boolean {
  if (a === null || b === null) return a === b;
  return (
    a.id === b.id &&
    a.hostId === b.hostId &&
    a.participantIds.length === b.participantIds.length &&
    a.participantIds.every((id, i) => b.participantIds[i] === id)
  );
}

export const sharedChatBoard = new SharedChatBoard();

/**
 * What a tile's mark says: the other channels of its session by the names the wall
 * shows them under, and how many more are not on the wall.
 */
export function sharedChatTitle(session: SharedChatSession, channelId: string, names: ReadonlyMap<string, string>): string {
  const others = session.participantIds.filter((id) => id !== channelId);
  const shown = others.flatMap((id) => {
    const name = names.get(id);
    return name === undefined ? [] : [name];
  });
  const away = others.length - shown.length;
  const parts = [...shown];
  if (away > 0) parts.push(`${away} ${away === 1 ? "channel" : "channels"} not on the wall`);
  return parts.length === 0 ? "Shared Chat" : `Shared Chat with ${parts.join(", ")}`;
}
