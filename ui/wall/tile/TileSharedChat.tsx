// A tile's mark for Twitch's Shared Chat: its chat is shared with other channels'
// (ui/lib/sharedChatSessions.ts), so the messages there include theirs. Tiles of one
// session wear the same colour, and the tooltip names the others.
import { useMemo } from "react";
import { sharedChatTitle } from "../../lib/sharedChatSessions";
import { useSharedChatSession } from "../../lib/useSharedChatSession";
import { useStreams } from "../StreamProvider";

/** Two sessions on one wall are told apart by colour; the session's host decides it. */
const SESSION_COLORS = ["#38bdf8", "#f472b6", "#a3e635"] as const;

function sessionColor(hostId: string): string {
  let hash = 0;
  for (const char of hostId) hash = (hash * 31 + char.charCodeAt(0)) >>> 0;
  return SESSION_COLORS[hash % SESSION_COLORS.length]!;
}

export function TileSharedChat({ channelId }: { channelId: string }) {
  const session = useSharedChatSession(channelId);
  const { streams } = useStreams();
  const names = useMemo(() => new Map(streams.map((s) => [s.channel.id, s.channel.display_name])), [streams]);
  if (session === null) return null;
  const title = sharedChatTitle(session, channelId, names);
  const color = sessionColor(session.hostId);
  return (
    <span
      className="inline-flex shrink-0 items-center @max-[16rem]:hidden gap-1 rounded-sm border px-1 text-[0.7rem] leading-4 font-semibold"
      style={{ borderColor: color, color }}
      title={title}
      aria-label={title}
      data-testid="tile-shared-chat"
      data-session={session.id}
    >
      <svg viewBox="0 0 24 24" className="h-3 w-3" fill="none" stroke="currentColor" strokeWidth={2.5} aria-hidden="true">
        <path
          strokeLinecap="round"
          strokeLinejoin="round"
          d="M8 12h8M6 8h12a2 2 0 0 1 2 2v4a2 2 0 0 1-2 2h-5l-4 3v-3H6a2 2 0 0 1-2-2v-4a2 2 0 0 1 2-2Z"
        />
      </svg>
      <span className="hidden @min-[40rem]:inline">Shared</span>
    </span>
  );
}
