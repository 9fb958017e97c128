// One open stream on the wall: a header with its statistics and controls, the
// player, and the chat beside or below it (or out of sight, still running).
import { useEffect, useMemo, useRef, useState, type HTMLAttributes, type MouseEvent, type Ref } from "react";
import { ChatPanel } from "../chat/ChatPanel";
import { carriesChannel, droppedChannel } from "../lib/channelDrag";
import { formatUptime } from "../lib/format";
import { sessionChatHosts, useSessionChatRole } from "../lib/sessionChatHost";
import { markFirstTime } from "../lib/startupMarks";
import { useElementSize } from "../lib/useElementSize";
import { useStreams, type StreamEntry } from "./StreamProvider";
import { TileMenu } from "./TileMenu";
import { TileLatency } from "./TileLatency";
import { TileSharedChat } from "./TileSharedChat";
import { SessionChatItems } from "./TileSessionChat";
import { TileQualityMenu } from "./TileQualityMenu";
import { TileStats } from "./TileStats";
import type { TileVideoState } from "./tileVideo";
import { TwitchPlayerView } from "./TwitchPlayerView";
import { useVideoSettings } from "./useVideoSettings";
import { DEFAULT_VOLUME, VolumeControl } from "./VolumeControl";
import {
  ChatIcon,
  ChatOffIcon,
  CloseIcon,
  CollapseIcon,
  ExpandIcon,
  GripIcon,
  InfoIcon,
  MutedSpeakerIcon,
  SpeakerIcon,
} from "./icons";
import { useStreamStats } from "./useStreamStats";
import { chatPlacement, isBelowPlayerMinimum, type ChatPlacement } from "./tileGeometry";

/** From this many open streams on, the chat columns are narrow enough to need the compact look. */
export const COMPACT_FROM_STREAMS = 4;

/** The uptime shows minutes, so refreshing it once a minute is enough. */
export const UPTIME_REFRESH_MS = 60_000;

export const SMALL_PLAYER_HINT = "Twitch may not start playback in a player smaller than 400 × 300 pixels";

/** What the grid puts on a tile's drag handle: the drag library's attributes and listeners. */
export type DragHandleProps = HTMLAttributes<HTMLElement> & { ref?: Ref<HTMLButtonElement> };

/**
 * Where the wall shows the tile: a cell of the grid, the large tile of the focus
 * arrangement, or one of the small ones beside it (video only, name and remove).
 */
export type TileRole = "grid" | "focus-main" | "focus-side";

export interface StreamTileProps {
  stream: StreamEntry;
  dragHandleProps?: DragHandleProps;
  role?: TileRole;
  /** The wall's shared column shows this tile's chat: the tile shows video only. */
  chatAway?: boolean;
  /** The channel's colour in the shared column, shown beside the name so rows and tiles match. */
  mark?: string;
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

const HEADER_BUTTON = "shrink-0 rounded p-1 text-secondary transition-colors hover:bg-border-grey hover:text-white";

/** The chat column's box for each placement. A hidden chat keeps a box of its own size, out of sight. */
function chatStyle(placement: ChatPlacement, shown: boolean): string {
  if (!shown) return "pointer-events-none invisible absolute top-0 right-0 bottom-0 w-[max(30%,10rem)]";
  if (placement === "below") return "h-[clamp(9rem,40%,20rem)] w-full shrink-0 border-t border-border-grey";
  return "w-[max(30%,10rem)] shrink-0";
}

const MENU_ITEM =
  "flex w-full items-center gap-2 rounded px-2 py-1 text-left text-xs text-soft hover:bg-border-grey hover:text-white disabled:cursor-default disabled:opacity-50 disabled:hover:bg-transparent";

/** The tile menu's sound items: join or leave the sound, or have it alone. */
function SoundItems({
  audible,
  alone,
  onToggle,
  onSolo,
}: {
  audible: boolean;
  alone: boolean;
  onToggle: () => void;
  onSolo: () => void;
}) {
  return (
    <>
      {/* The last tile heard cannot be muted: Solo and the keys leave one. */}
      {!(audible && alone) && (
        <button
          type="button"
          role="menuitem"
          className={MENU_ITEM}
          onClick={onToggle}
          title="Ctrl+click on the tile does the same"
        >
          {audible ? <MutedSpeakerIcon size={12} className="shrink-0" /> : <SpeakerIcon size={12} className="shrink-0" />}
          {audible ? "Mute this tile" : "Add to sound"}
        </button>
      )}
      <button type="button" role="menuitem" className={MENU_ITEM} onClick={onSolo} disabled={alone} aria-disabled={alone}>
        <SpeakerIcon size={12} className="shrink-0" />
        Solo
      </button>
    </>
  );
}

export function StreamTile({ stream, dragHandleProps, role = "grid", chatAway = false, mark }: StreamTileProps) {
  const {
    streams,
    activeStreamId,
    audibleIds,
    toggleAudible,
    setActiveStream,
    removeStream,
    replaceStream,
    hiddenChats,
    setChatHidden,
    volumes,
    setVolume,
    fullTileId,
    setFullTile,
    pinnedQualities,
    setPinnedQuality,
  } = useStreams();
  const { qualityMode, mutedCapHeight } = useVideoSettings();
  // For a returning user the first tile on screen is the restored wall's: the last
  // step of start-up the benchmark times.
  useEffect(() => markFirstTime("first-tile"), []);
  const [video, setVideo] = useState<TileVideoState | null>(null);
  const [statsShown, setStatsShown] = useState(false);
  // A channel from the search or the sidebar held over this tile, to take its place.
  const [dropping, setDropping] = useState(false);
  const { channel } = stream;
  const active = stream.id === activeStreamId;
  const audible = audibleIds.includes(stream.id);
  const full = fullTileId === stream.id;
  const side = role === "focus-side" && !full;
  const compact = streams.length >= COMPACT_FROM_STREAMS;
  const stats = useStreamStats(channel.id);
  const uptime = useUptime(stats.startedAt);
  const activate = () => setActiveStream(stream.id);
  // A plain click moves the sound here; with Ctrl (Command on a Mac keyboard) the tile
  // joins the sound beside the others, or leaves it.
  const onSoundClick = (event?: { ctrlKey: boolean; metaKey: boolean }) => {
    if (event && (event.ctrlKey || event.metaKey)) toggleAudible(stream.id);
    else activate();
  };
  const toggleFull = () => setFullTile(full ? null : stream.id);

  const bodyRef = useRef<HTMLDivElement>(null);
  const playerRef = useRef<HTMLDivElement>(null);
  const body = useElementSize(bodyRef);
  const player = useElementSize(playerRef);
  const placement: ChatPlacement = body ? chatPlacement(body.width, body.height) : "side";
  const chatHiddenByUser = Object.prototype.hasOwnProperty.call(hiddenChats, stream.id);
  // With the chats in the column it already shows a session's messages once.
  const wallIds = useMemo(() => (chatAway ? [] : streams.map((s) => s.channel.id)), [chatAway, streams]);
  const { session: chatSession, role: sessionRole } = useSessionChatRole(channel.id, wallIds);
  const chatElsewhere = sessionRole.kind === "guest";
  const chatShown = !side && !chatHiddenByUser && !chatAway && !chatElsewhere && placement !== "none";
  // The small tiles beside the focus tile are meant to be small; the hint is for the others.
  const smallPlayer = !side && player !== null && isBelowPlayerMinimum(player.width, player.height);
  const volume = volumes.get(channel.id);
  const pinned = pinnedQualities[channel.id] ?? null;

  // A tile that holds its session's chat but cannot show it (hidden by the user, too
  // small, beside the focus tile) would leave the session's channels unread: each
  // tile gets its own chat back.
  const sessionId = chatSession?.id ?? null;
  const hostUnseen = sessionRole.kind === "host" && !chatShown;
  useEffect(() => {
    if (hostUnseen && sessionId !== null) sessionChatHosts.set(sessionId, null);
  }, [hostUnseen, sessionId]);
  const sessionKey = sessionRole.kind === "host" ? [channel.id, ...sessionRole.others].join(",") : "";
  const chatSessionProp = useMemo(() => {
    if (sessionKey === "" || sessionId === null) return undefined;
    const names = new Map(streams.map((s) => [s.channel.id, s.channel.display_name]));
    const channels = sessionKey.split(",").map((id) => ({ id, name: names.get(id) ?? id }));
    return { channels, onSeparate: () => sessionChatHosts.set(sessionId, null) };
  }, [sessionKey, sessionId, streams]);
  // The tile redraws on every change of the wall (a volume drag, an activation); the
  // chat panel only needs to when its own inputs change.
  const chat = useMemo(
    () => (
      <ChatPanel
        channel={channel.broadcaster_login}
        broadcasterId={channel.id}
        compact={compact}
        away={chatAway || chatElsewhere}
        session={chatSessionProp}
      />
    ),
    [channel.broadcaster_login, channel.id, compact, chatAway, chatElsewhere, chatSessionProp],
  );

  const chatToggleTitle = chatHiddenByUser ? "Show chat" : "Hide chat";
  // With the chats in the shared column the header is a little slimmer (TILE_HEADER_PX
  // against SHARED_TILE_HEADER_PX in wallFit.ts): that is what lets nine players reach
  // 400 x 300 at 1920 x 1080, with the header still above the picture, not over it.
  const headerPadding = chatAway && !full ? "py-1" : "py-1.5";

  return (
    <div
      className={`@container flex flex-col overflow-hidden bg-page ${
        full ? "fixed inset-0 z-40" : "relative h-full w-full rounded-lg"
      } ${!full && active ? "ring-2 ring-ring-purple" : !full ? "ring-1 ring-border-grey" : ""}`}
      data-testid="stream-tile"
      data-channel={channel.broadcaster_login}
      data-active={active ? "true" : "false"}
      data-audible={audible ? "true" : "false"}
      data-role={full ? "full" : role}
      data-chat={chatShown ? placement : chatAway && !chatHiddenByUser ? "shared" : "hidden"}
      data-session-chat={sessionRole.kind}
      onDragOver={(event) => {
        if (!carriesChannel(event.dataTransfer)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = "copy";
        setDropping(true);
      }}
      onDragLeave={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setDropping(false);
      }}
      onDrop={(event) => {
        setDropping(false);
        const dropped = droppedChannel(event.dataTransfer);
        if (!dropped) return;
        event.preventDefault();
        replaceStream(stream.id, dropped);
      }}
    >
      {dropping && (
        <div
          className="pointer-events-none absolute inset-0 z-30 flex items-center justify-center rounded-lg border-2 border-dashed border-ring-purple bg-ring-purple/20 p-2 text-center text-sm font-semibold text-light-purple"
          data-testid="drop-here"
        >
          Drop to show it here instead of {channel.display_name}
        </div>
      )}
      <div
        className="flex shrink-0 cursor-pointer items-center border-b border-border-grey bg-panel"
        onClick={onSoundClick}
        data-testid="tile-header"
      >
        {/* On a very narrow tile (under 12rem) the header keeps the handle, the name, the
            volume and the remove button; full tile stays on a double-click and F. */}
        <div
          className={`flex min-w-0 flex-[70] items-center gap-2 overflow-hidden px-2 @max-[12rem]:gap-1 @max-[12rem]:px-1 ${headerPadding}`}
        >
          {role === "grid" && !full && (
            <button
              type="button"
              title="Drag to swap position"
              className="shrink-0 cursor-grab touch-none rounded p-1 text-secondary transition-colors hover:bg-border-grey active:cursor-grabbing"
              {...dragHandleProps}
              onClick={stop}
            >
              <GripIcon size={14} />
            </button>
          )}
          <div
            // On a narrow tile the name gives way first but keeps a few letters
            // (icon, gap and 3rem of text); past that the counts at the row's end
            // are clipped, rather than the name vanishing altogether.
            className={`flex min-w-21 items-center gap-1.5 rounded px-2 py-0.5 text-sm font-medium @max-[12rem]:min-w-12 ${
              active ? "bg-accent text-white" : audible ? "bg-accent/40 text-white" : "text-soft"
            }`}
            title={
              active
                ? "Currently active (has audio)"
                : audible
                  ? "Also audible (Ctrl+click to mute it)"
                  : "Click to activate (enable audio)"
            }
          >
            {audible ? (
              <SpeakerIcon size={14} className="shrink-0 @max-[12rem]:hidden" />
            ) : (
              <MutedSpeakerIcon size={14} className="shrink-0 @max-[12rem]:hidden" />
            )}
            <span className="truncate">{channel.display_name}</span>
            {mark && (
              <span
                className="h-2.5 w-2.5 shrink-0 rounded-full ring-1 ring-white/70"
                style={{ backgroundColor: mark }}
                title="This channel's colour in the chat column"
                data-testid="tile-chat-mark"
              />
            )}
          </div>
          <TileSharedChat channelId={channel.id} />
          {!side && <TileStats uptime={uptime} viewerCount={stats.viewerCount} followerCount={stats.followerCount} />}
          {!side && <TileLatency channelId={channel.id} />}
        </div>
        {/* The controls never shrink: the left part gives way instead. */}
        <div className={`flex min-w-max flex-[30] items-center justify-end gap-0.5 px-2 @max-[12rem]:px-1 ${headerPadding}`}>
          {audible && !side && <VolumeControl volume={volume ?? DEFAULT_VOLUME} onChange={(v) => setVolume(channel.id, v)} />}
          {!side && (
            // Below 30rem these two fold into the tile's menu, which the name and
            // the statistics need the room of.
            <div className="flex items-center gap-0.5 @max-[30rem]:hidden">
              <TileQualityMenu
                offered={video?.offered ?? []}
                current={video?.current ?? null}
                pinned={pinned}
                onPin={(group) => setPinnedQuality(channel.id, group)}
              />
              <button
                type="button"
                title={statsShown ? "Hide stats" : "Stats"}
                aria-label="Stats"
                aria-pressed={statsShown}
                className={`rounded px-1.5 py-0.5 text-[11px] font-medium transition-colors hover:bg-border-grey hover:text-white ${
                  statsShown ? "bg-border-grey text-white" : "text-secondary"
                }`}
                onClick={(event) => {
                  event.stopPropagation();
                  setStatsShown((shown) => !shown);
                }}
              >
                Stats
              </button>
            </div>
          )}
          {!side && (
            <div className="contents @max-[12rem]:hidden">
              <TileMenu
                offered={video?.offered ?? []}
                pinned={pinned}
                onPin={(group) => setPinnedQuality(channel.id, group)}
                statsShown={statsShown}
                onToggleStats={() => setStatsShown((shown) => !shown)}
              >
                <SoundItems
                  audible={audible}
                  alone={audible && audibleIds.length === 1}
                  onToggle={() => toggleAudible(stream.id)}
                  onSolo={activate}
                />
                <SessionChatItems
                  role={sessionRole}
                  onHere={() => chatSession && sessionChatHosts.set(chatSession.id, channel.id)}
                  onSeparate={() => chatSession && sessionChatHosts.set(chatSession.id, null)}
                />
              </TileMenu>
            </div>
          )}
          {/* Where the tile has no room for a chat there is nothing to hide or show; a
              chat in the shared column is hidden and shown from here all the same. */}
          {!side && (placement !== "none" || chatAway) && (
            <button
              type="button"
              title={chatToggleTitle}
              aria-label={chatHiddenByUser ? "Show chat" : "Hide chat"}
              aria-pressed={chatHiddenByUser}
              className={`${HEADER_BUTTON} @max-[12rem]:hidden`}
              onClick={(event) => {
                event.stopPropagation();
                setChatHidden(stream.id, !chatHiddenByUser);
              }}
            >
              {chatHiddenByUser ? <ChatOffIcon size={14} /> : <ChatIcon size={14} />}
            </button>
          )}
          {!side && (
            <button
              type="button"
              title={full ? "Exit full tile" : "Full tile"}
              aria-label={full ? "Exit full tile" : "Full tile"}
              aria-pressed={full}
              className={`${HEADER_BUTTON} @max-[12rem]:hidden`}
              onClick={(event) => {
                event.stopPropagation();
                toggleFull();
              }}
            >
              {full ? <CollapseIcon size={14} /> : <ExpandIcon size={14} />}
            </button>
          )}
          <button
            type="button"
            title="Remove stream"
            className="shrink-0 rounded p-1 text-secondary transition-colors hover:bg-alert hover:text-white"
            onClick={(event) => {
              event.stopPropagation();
              removeStream(stream.id);
            }}
          >
            <CloseIcon size={16} />
          </button>
        </div>
      </div>
      <div
        ref={bodyRef}
        className={`relative flex min-h-0 flex-1 ${chatShown && placement === "below" ? "flex-col" : "flex-row"}`}
      >
        <div
          ref={playerRef}
          className="relative min-h-0 min-w-0 flex-1"
          // A double-click on the player area (outside the embedded player's own
          // frame, which keeps its clicks) takes the tile to the whole window and back.
          onDoubleClick={side ? undefined : toggleFull}
          data-testid="player-box"
        >
          <TwitchPlayerView
            channel={channel.broadcaster_login}
            channelId={channel.id}
            muted={!audible}
            onActivate={onSoundClick}
            volume={volume}
            qualityMode={qualityMode}
            mutedCapHeight={mutedCapHeight}
            pinnedQuality={pinned}
            emphasised={full || role === "focus-main"}
            statsShown={statsShown}
            onVideoState={setVideo}
          />
          {smallPlayer && (
            <span
              className="absolute top-1 right-1 z-20 flex items-center gap-1 rounded bg-black/60 px-1.5 py-0.5 text-[10px] leading-3 text-secondary"
              title={SMALL_PLAYER_HINT}
              data-testid="small-player-hint"
            >
              <InfoIcon size={10} />
              <span className="@max-[16rem]:hidden">Small player</span>
            </span>
          )}
        </div>
        <div
          className={`min-h-0 min-w-0 overflow-hidden ${chatStyle(placement, chatShown)}`}
          aria-hidden={!chatShown}
          data-testid="chat-box"
        >
          {chat}
        </div>
      </div>
    </div>
  );
}
