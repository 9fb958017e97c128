// Where the user chose to read a Shared Chat session's chat once: one tile of the
// session holds every session channel's lines on the wall, the others keep their
// feeds running out of sight. Shared code: the wall's menu chooses, the chat draws.
// Kept for the page's life only; a session that ends takes its choice with it
// (its id is never seen again).
import { type SharedChatSession } from "./sharedChatSessions";

export class SessionChatHosts {
  private readonly hosts = new Map<string, string>();
  private readonly listeners = new Set<() => void>();

  /** The channel whose tile shows the session's chat; null when each tile shows its own. */
  get(sessionId: string): string | null {
    return this.hosts.get(sessionId) ?? null;
  }

  set(sessionId: string, channelId: string | null): void {
    if ((this.hosts.get(sessionId) ?? null) === channelId) return;
    if (channelId === null) this.hosts.delete(sessionId);
    else this.hosts.set(sessionId, channelId);
    for (const listener of [...this.listeners]) listener();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }
}

export const sessionChatHosts = new SessionChatHosts();

/** What a tile does with its chat, given its session and the user's choice. */
export type SessionChatRole =
  /** Its own chat: no session, one tile of it on the wall, or no choice made. */
  | { kind: "own"; sessionTiles: readonly string[] }
  /** Shows the session's chat once: its own lines and those of `others`. */
  | { kind: "host"; others: readonly string[] }
  /** Its chat is read in `hostId`'s tile; its feed runs on, out of sight. */
  | { kind: "guest"; hostId: string };

/**
 * A tile's part in its session's chat. Only channels on the wall whose own session is
 * the same count: a tile whose session is not yet known (or another) keeps its chat,
 * so no channel's lines go out of sight unread. A host that left the wall or the
 * session hands every tile its own chat back.
 *
 * @param wallSessions each wall channel's session, in the wall's order
 */
export function sessionChatRole(
  channelId: string,
  wallSessions: readonly { channelId: string; session: SharedChatSession | null }[],
  hostId: string | null,
): SessionChatRole {
  const own = wallSessions.find((entry) => entry.channelId === channelId)?.session ?? null;
  if (own === null) return { kind: "own", sessionTiles: [] };
  const sessionTiles = wallSessions
    .filter((entry) => entry.session?.id === own.id && own.participantIds.includes(entry.channelId))
    .map((entry) => entry.channelId);
  if (sessionTiles.length < 2 || hostId === null || !sessionTiles.includes(hostId)) return { kind: "own", sessionTiles };
  if (hostId === channelId) return { kind: "host", others: sessionTiles.filter((id) => id !== channelId) };
  return { kind: "guest", hostId };
}
