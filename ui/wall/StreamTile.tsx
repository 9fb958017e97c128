// One open stream on the wall: a header with its statistics and controls, the
// player on the left and the chat on the right.
import { useEffect, useState, type HTMLAttributes, type MouseEvent, type Ref } from "react";
import { ChatPanel } from "../chat/ChatPanel";
import { formatCount, formatUptime } from "../lib/format";
import { useStreams, type StreamEntry } from "./StreamProvider";
import { TwitchPlayerView } from "./TwitchPlayerView";
import { CloseIcon, EyeIcon, GripIcon, HeartIcon, MutedSpeakerIcon, SpeakerIcon } from "./icons";
import { useStreamStats } from "./streamStats";

/** From this many open streams on, the chat columns are narrow enough to need the compact look. */
export const COMPACT_FROM_STREAMS = 4;

/** The uptime shows minutes, so refreshing it once a minute is enough. */
export const UPTIME_REFRESH_MS = 60_000;

/** What the grid puts on a tile's drag handle: the drag library's attributes and listeners. */
export type DragHandleProps = HTMLAttributes<HTMLElement> & { ref?: Ref<HTMLButtonElement> };

export interface StreamTileProps {
  stream: StreamEntry;
  dragHandleProps?: DragHandleProps;
}

function useUptime(startedAt: string | null): string | null {
  const [uptime, setUptime] = useState<string | null>(null);
  useEffect(() => {
    if (startedAt === null) return;
    const refresh = () => setUptime(formatUptime(startedAt));
    refresh();
    const timer = setInterval(refresh, UPTIME_REFRESH_MS);
    return () => clearInterval(timer);
  }, [startedAt]);
  return uptime;
}

const stop = (event: MouseEvent) => event.stopPropagation();

export function StreamTile({ stream, dragHandleProps }: StreamTileProps) {
  const { streams, activeStreamId, setActiveStream, removeStream } = useStreams();
  const { channel } = stream;
  const active = stream.id === activeStreamId;
  const compact = streams.length >= COMPACT_FROM_STREAMS;
  const stats = useStreamStats(channel.id);
  const uptime = useUptime(stats.startedAt);
  const activate = () => setActiveStream(stream.id);

  return (
    <div
      className={`flex h-full w-full flex-col overflow-hidden rounded-lg bg-page ${
        active ? "ring-2 ring-ring-purple" : "ring-1 ring-border-grey"
      }`}
      data-testid="stream-tile"
      data-channel={channel.broadcaster_login}
      data-active={active ? "true" : "false"}
    >
      <div
        className="flex shrink-0 cursor-pointer items-center border-b border-border-grey bg-panel"
        onClick={activate}
        data-testid="tile-header"
      >
        <div className="flex min-w-0 flex-[70] items-center gap-2 overflow-hidden px-2 py-1.5">
          <button
            type="button"
            title="Drag to swap position"
            className="shrink-0 cursor-grab touch-none rounded p-1 text-secondary transition-colors hover:bg-border-grey active:cursor-grabbing"
            {...dragHandleProps}
            onClick={stop}
          >
            <GripIcon size={14} />
          </button>
          {uptime !== null && <span className="shrink-0 font-mono text-xs text-secondary">{uptime}</span>}
          <div
            // On a narrow tile the name gives way first but keeps a few letters
            // (icon, gap and 3rem of text); past that the counts at the row's end
            // are clipped, rather than the name vanishing altogether.
            className={`flex min-w-21 items-center gap-1.5 rounded px-2 py-0.5 text-sm font-medium ${
              active ? "bg-accent text-white" : "text-soft"
            }`}
            title={active ? "Currently active (has audio)" : "Click to activate (enable audio)"}
          >
            {active ? <SpeakerIcon size={14} className="shrink-0" /> : <MutedSpeakerIcon size={14} className="shrink-0" />}
            <span className="truncate">{channel.display_name}</span>
          </div>
          {stats.viewerCount !== null && (
            <span className="flex shrink-0 items-center gap-1 text-xs font-medium text-live" title="Current viewers">
              <EyeIcon size={12} />
              {formatCount(stats.viewerCount)}
            </span>
          )}
          {stats.followerCount !== null && (
            <span className="flex shrink-0 items-center gap-1 text-xs font-medium text-secondary" title="Followers">
              <HeartIcon size={12} />
              {formatCount(stats.followerCount)}
            </span>
          )}
        </div>
        <div className="flex min-w-0 flex-[30] justify-end px-2 py-1.5">
          <button
            type="button"
            title="Remove stream"
            className="rounded p-1 text-secondary transition-colors hover:bg-alert hover:text-white"
            onClick={(event) => {
              event.stopPropagation();
              removeStream(stream.id);
            }}
          >
            <CloseIcon size={16} />
          </button>
        </div>
      </div>
      <div className="flex min-h-0 flex-1">
        <div className="relative min-w-0 flex-[70]">
          <TwitchPlayerView channel={channel.broadcaster_login} muted={!active} onActivate={activate} />
        </div>
        <div className="min-w-0 flex-[30] overflow-hidden">
          <ChatPanel channel={channel.broadcaster_login} broadcasterId={channel.id} compact={compact} hideHeader />
        </div>
      </div>
    </div>
  );
}
