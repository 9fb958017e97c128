import { memo } from "react";
import { formatCount } from "../lib/format";

export interface ChatHeaderProps {
  channel: string;
  uptime: string | null;
  viewerCount: number | null;
  isConnected: boolean;
}

/** The chat panel's optional header; memoised so a busy list does not redraw it. */
export const ChatHeader = memo(function ChatHeader({ channel, uptime, viewerCount, isConnected }: ChatHeaderProps) {
  return (
    <div className="flex items-center justify-between gap-2 border-b border-border-grey bg-panel px-3 py-2">
      <div className="flex min-w-0 items-center gap-2">
        <span className="truncate text-xs font-semibold text-white">{channel}</span>
        {uptime !== null && <span className="text-xs text-secondary">{uptime}</span>}
      </div>
      <div className="flex shrink-0 items-center gap-2">
        {viewerCount !== null && <span className="text-xs font-medium text-live">{formatCount(viewerCount)}</span>}
        {isConnected ? (
          <span className="h-2 w-2 rounded-full bg-connected" title="Connected" data-testid="connection-dot" />
        ) : (
          <span className="h-2 w-2 animate-pulse rounded-full bg-connecting" title="Connecting..." data-testid="connection-dot" />
        )}
      </div>
    </div>
  );
});
