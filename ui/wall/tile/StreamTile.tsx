// One open stream on the wall: a header with its statistics and controls, the
// player, and the chat beside or below it (or out of sight, still running).
import { useEffect, useMemo, useRef, useState, type HTMLAttributes, type MouseEvent, type Ref } from "react";
import { ChatPanel } from "../../chat/ChatPanel";
import { carriesChannel, droppedChannel } from "../../lib/channelDrag";
import { formatUptime } from "../../lib/format";
import { usePlayerLatency } from "../../lib/usePlayerLatency";
import { sessionChatHosts } from "../../lib/sessionChatHost";
import { useSessionChatRole } from "../../lib/useSessionChatHost";
import { markFirstTime } from "../../lib/startupMarks";
import { useElementSize } from "../../lib/useElementSize";
import { useStreams, type StreamEntry } from "../StreamProvider";
import { TileMenu } from "./TileMenu";
import { TileLatency } from "./TileLatency";
import { TileSharedChat } from "./TileSharedChat";
import { SessionChatItems } from "./TileSessionChat";
import { TileQualityMenu } from "./TileQualityMenu";
import { TileStats } from "./TileStats";
import type { TileVideoState } from "../player/tileVideo";
import { TwitchPlayerView } from "../player/TwitchPlayerView";
import { useVideoSettings } from "../player/useVideoSettings";
import { DEFAULT_VOLUME, VolumeControl } from "./VolumeControl";
import { tileHeaderPlan } from "./tileHeaderPlan";
import {
  ChatIcon,
  ChatOffIcon,
  CloseIcon,
  CollapseIcon,
  ExpandIcon,
  ExternalIcon,
  GripIcon,
  InfoIcon,
  ReloadIcon,
  MutedSpeakerIcon,
  SpeakerIcon,
} from "../icons";
import { useStreamStats } from "./useStreamStats";
import { chatIsCompact, chatPlacement, isBelowPlayerMinimum, type ChatPlacement } from "./tileGeometry";

/** Before a tile is measured: from this many open streams on, its chat is taken to be narrow. */
export const COMPACT_FROM_STREAMS = 4;

/** The uptime shows minutes, so refreshing it once a minute is enough. */
export const UPTIME_REFRESH_MS = 60_000;

/** The wall's R key asks the tile whose entry id this event carries to remake its player. */
export const RELOAD_PLAYER_EVENT = "panelora:reload-player";

/** A channel's own page, for "Open on Twitch". */
export function channelPageUrl(login: string): string {
  return `https://www.twitch.tv/${encodeURIComponent(login)}`;
}

function openChannelPage(login: string): void {
  void import("../../shell/openUrl")
    .then(({ openUrl }) => openUrl(channelPageUrl(login)))
    .catch((error: unknown) => console.warn("Could not open the channel's page:", String(error)));
}

/** The header's rem, for its plan; the page keeps the browser's 16 px unless the user's settings change it. */
function remPx(): number {
  return parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
}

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
  // Until the tile is measured, the number of tiles stands in for the chat's width.
  const countCompact = streams.length >= COMPACT_FROM_STREAMS;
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
  const compact = body ? chatIsCompact(placement, body.width) : countCompact;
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
  const latency = usePlayerLatency(channel.id);
  const [reloadRequests, setReloadRequests] = useState(0);
  // An offline channel (one opened from a chatter's card, say) has no video to choose
  // or measure: its header says "Offline" where the quality and Stats would be.
  const [live, setLive] = useState(true);

  const headerRef = useRef<HTMLDivElement>(null);
  const headerSize = useElementSize(headerRef);
  const chatToggle = !side && (placement !== "none" || chatAway);
  const plan = tileHeaderPlan(headerSize ? headerSize.width / remPx() : Number.POSITIVE_INFINITY, {
    handle: role === "grid" && !full,
    mark: mark !== undefined,
    volume: audible && !side,
    stats: !side && (uptime !== null || stats.viewerCount !== null || stats.followerCount !== null),
    latency: !side && latency !== null,
    chatToggle,
  });
  const toggleChat = () => setChatHidden(stream.id, !chatHiddenByUser);
  useEffect(() => {
    const onReload = (event: Event) => {
      if (event instanceof CustomEvent && event.detail === stream.id) setReloadRequests((count) => count + 1);
    };
    window.addEventListener(RELOAD_PLAYER_EVENT, onReload);
    return () => window.removeEventListener(RELOAD_PLAYER_EVENT, onReload);
  }, [stream.id]);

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
      // What the player plays, whether or not the header has room for the quality button.
      data-quality={video?.current ?? ""}
      // Whether all three statistics are known, shown or given way.
      data-stats={uptime !== null && stats.viewerCount !== null && stats.followerCount !== null ? "known" : "pending"}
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
        ref={headerRef}
        data-testid="tile-header"
      >
        {/* On a very narrow tile (under 12rem) the header keeps the handle, the name, the
            volume and the remove button; full tile stays on a double-click and F. */}
        <div
          className={`flex min-w-0 flex-1 items-center gap-2 overflow-hidden px-2 @max-[12rem]:gap-1 @max-[12rem]:px-1 ${headerPadding}`}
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
            // The name shrinks down to eight characters and its ellipsis (10ch, beside the
            // pill's padding, icon and gap); before that the other items give way
            // (tileHeaderPlan.ts), whole, never cut.
            className={`flex items-center gap-1.5 rounded px-2 py-0.5 text-sm font-medium @max-[12rem]:min-w-[calc(3ch+0.5rem)] @max-[12rem]:px-1 ${
              plan.nameIcon === null
                ? plan.mark
                  ? "min-w-[calc(10ch+2rem)]"
                  : "min-w-[calc(10ch+1rem)]"
                : plan.mark
                  ? "min-w-[calc(10ch+3.25rem)]"
                  : "min-w-[calc(10ch+2.25rem)]"
            } ${active ? "bg-accent text-white" : audible ? "bg-accent/40 text-white" : "text-soft"}`}
            title={
              active
                ? "Currently active (has audio)"
                : audible
                  ? "Also audible (Ctrl+click to mute it)"
                  : "Click to activate (enable audio)"
            }
          >
            {audible ? (
              <SpeakerIcon size={14} className={`shrink-0 @max-[12rem]:hidden ${plan.nameIcon ? "" : "hidden"}`} />
            ) : (
              <MutedSpeakerIcon size={14} className={`shrink-0 @max-[12rem]:hidden ${plan.nameIcon ? "" : "hidden"}`} />
            )}
            <span className="min-w-0 truncate" data-testid="tile-name">
              {channel.display_name}
            </span>
            {mark && plan.mark && (
              <span
                className="h-2.5 w-2.5 shrink-0 rounded-full ring-1 ring-white/70"
                style={{ backgroundColor: mark }}
                title="This channel's colour in the chat column"
                data-testid="tile-chat-mark"
              />
            )}
          </div>
          <TileSharedChat channelId={channel.id} />
          {!side && plan.stats && (
            <TileStats uptime={uptime} viewerCount={stats.viewerCount} followerCount={stats.followerCount} form={plan.stats} />
          )}
          {!side && latency !== null && plan.latency && <TileLatency latencyMs={latency} form={plan.latency} />}
        </div>
        {/* The controls take what they need and never shrink: the left part has the
            rest, not a fixed share, so the name keeps what the controls leave. */}
        <div className={`flex min-w-max flex-none items-center justify-end gap-0.5 px-2 @max-[12rem]:px-1 ${headerPadding}`}>
          {/* Under 12rem the name needs the room: the keys (+, −, M) and a larger tile have the volume. */}
          {audible && !side && (
            <VolumeControl
              volume={volume ?? DEFAULT_VOLUME}
              onChange={(v) => setVolume(channel.id, v)}
              folded={plan.volume !== "slider"}
            />
          )}
          {!side && !live && (
            <span
              className="rounded bg-border-grey px-1.5 py-0.5 text-[11px] font-medium text-secondary"
              data-testid="tile-offline"
            >
              Offline
            </span>
          )}
          {!side && live && plan.videoButtons === "header" && (
            <div className="flex items-center gap-0.5">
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
                videoFolded={live && plan.videoButtons === "menu"}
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
                {plan.tileButtons === "menu" && (
                  <>
                    {chatToggle && (
                      <button type="button" role="menuitem" className={MENU_ITEM} onClick={toggleChat}>
                        {chatHiddenByUser ? <ChatOffIcon size={12} /> : <ChatIcon size={12} />}
                        {chatToggleTitle}
                      </button>
                    )}
                    <button type="button" role="menuitem" className={MENU_ITEM} onClick={toggleFull}>
                      {full ? <CollapseIcon size={12} /> : <ExpandIcon size={12} />}
                      {full ? "Exit full tile" : "Full tile"}
                    </button>
                  </>
                )}
                <div className="my-1 border-t border-border-grey" />
                <button
                  type="button"
                  role="menuitem"
                  className={MENU_ITEM}
                  onClick={() => setReloadRequests((count) => count + 1)}
                  title="Make this tile's player again (R)"
                >
                  <ReloadIcon size={12} className="shrink-0" />
                  Reload player
                </button>
                <button
                  type="button"
                  role="menuitem"
                  className={MENU_ITEM}
                  onClick={() => openChannelPage(channel.broadcaster_login)}
                  title="The channel's page in your browser"
                >
                  <ExternalIcon size={12} className="shrink-0" />
                  Open on Twitch
                </button>
              </TileMenu>
            </div>
          )}
          {/* Where the tile has no room for a chat there is nothing to hide or show; a
              chat in the shared column is hidden and shown from here all the same. */}
          {chatToggle && plan.tileButtons === "header" && (
            <button
              type="button"
              title={chatToggleTitle}
              aria-label={chatHiddenByUser ? "Show chat" : "Hide chat"}
              aria-pressed={chatHiddenByUser}
              className={`${HEADER_BUTTON} @max-[12rem]:hidden`}
              onClick={(event) => {
                event.stopPropagation();
                toggleChat();
              }}
            >
              {chatHiddenByUser ? <ChatOffIcon size={14} /> : <ChatIcon size={14} />}
            </button>
          )}
          {!side && plan.tileButtons === "header" && (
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
            reloadRequests={reloadRequests}
            onLiveChange={setLive}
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
          // Under another tile's full view this chat stays out of sight: the engine
          // draws a scrolled list's bar above what covers it.
          className={`min-h-0 min-w-0 overflow-hidden ${chatStyle(placement, chatShown)} ${
            fullTileId !== null && !full ? "invisible" : ""
          }`}
          aria-hidden={!chatShown}
          data-testid="chat-box"
        >
          {chat}
        </div>
      </div>
    </div>
  );
}
