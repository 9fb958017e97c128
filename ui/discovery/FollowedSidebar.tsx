// The left-hand panel listing followed channels that are live now.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { formatCount } from "../lib/format";
import { useAuth } from "../session/AuthProvider";
import { useStreams } from "../wall/StreamProvider";
import { startChannelDrag } from "../lib/channelDrag";
import { loadFollowedChannels, toChannel, type FollowedChannel } from "./followedChannels";
import { goLiveWatch, readGoLiveSettings, writeGoLiveSettings, type GoLiveMode, type GoLiveSettings } from "./goLive";
import { observeFollowed } from "./useGoLive";

export interface FollowedSidebarProps {
  isOpen: boolean;
  onClose: () => void;
}

const LOAD_FAILED = "Failed to load followed channels";

function CloseIcon() {
  return (
    <svg
      className="h-5 w-5"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
      aria-hidden="true"
    >
      <path d="M6 18 18 6M6 6l12 12" />
    </svg>
  );
}

function Spinner() {
  return (
    <div className="flex justify-center py-8" role="status" aria-label="Loading">
      <div className="h-6 w-6 animate-spin rounded-full border-2 border-ring-purple border-t-transparent" />
    </div>
  );
}

/** In "chosen" mode: whether this channel's going live is told. */
function Bell({ on, name, onToggle }: { on: boolean; name: string; onToggle: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={on}
      aria-label={`Notify when ${name} goes live`}
      title={on ? "Notified when live" : "Not notified"}
      onClick={onToggle}
      className={`mr-3 shrink-0 rounded p-1 transition-colors hover:bg-border-grey ${on ? "text-light-purple" : "text-dim"}`}
    >
      <svg
        viewBox="0 0 24 24"
        className="h-4 w-4"
        fill={on ? "currentColor" : "none"}
        stroke="currentColor"
        strokeWidth="2"
        aria-hidden="true"
      >
        <path d="M6 8a6 6 0 0 1 12 0c0 7 3 9 3 9H3s3-2 3-9M10.3 21a1.94 1.94 0 0 0 3.4 0" />
      </svg>
    </button>
  );
}

const MODE_LABELS: Record<GoLiveMode, string> = { all: "All followed", chosen: "Chosen channels", off: "Off" };

function ChannelRow({
  row,
  available,
  onAdd,
  note,
}: {
  row: FollowedChannel;
  available: boolean;
  onAdd: (row: FollowedChannel) => void;
  /** Shown instead of the game (the recent go-lives say when). */
  note?: string;
}) {
  return (
    <button
      type="button"
      disabled={!available}
      onClick={() => onAdd(row)}
      // Dropped on a tile, the channel takes that tile's place.
      draggable={available}
      onDragStart={(event) => startChannelDrag(event.dataTransfer, toChannel(row))}
      className={`flex w-full items-center gap-3 px-4 py-2 text-left ${
        available ? "transition-colors hover:bg-border-grey" : "cursor-not-allowed opacity-50"
      }`}
    >
      <img src={row.thumbnail_url} alt={row.display_name} className="h-10 w-10 shrink-0 rounded-full object-cover" />
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm font-medium text-white">{row.display_name}</p>
        <p className="truncate text-xs text-secondary">{note ?? (row.game_name || "Just Chatting")}</p>
      </div>
      <div className="flex shrink-0 items-center gap-1 text-xs">
        <span className="h-2 w-2 rounded-full bg-live" />
        <span className="text-secondary">{formatCount(row.viewer_count)}</span>
      </div>
    </button>
  );
}

export function FollowedSidebar({ isOpen, onClose }: FollowedSidebarProps) {
  const { accessToken, user } = useAuth();
  const { addStream, streams, isAtMaxCapacity } = useStreams();
  const [list, setList] = useState<FollowedChannel[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Loads are not cancelled, so two may run side by side after a quick reopen.
  // Only the latest one started may write its outcome; an older one finishing
  // later would otherwise replace a fresher list.
  const latestLoad = useRef(0);
  const userId = user?.id ?? null;
  // A refreshed token is read when a load starts; it does not start a load itself,
  // so the open list does not blink back to the spinner when the token is renewed.
  const token = useRef(accessToken);
  token.current = accessToken;
  const signedIn = accessToken !== null;
  const recent = useSyncExternalStore(goLiveWatch.subscribe, goLiveWatch.recent);
  const [goLive, setGoLive] = useState<GoLiveSettings>(readGoLiveSettings);
  const changeGoLive = (next: GoLiveSettings) => {
    setGoLive(next);
    writeGoLiveSettings(next);
  };

  const load = useCallback(async () => {
    const accessToken = token.current;
    if (!signedIn || !accessToken || !userId) return;
    const attempt = ++latestLoad.current;
    setLoading(true);
    setError(null);
    try {
      const channels = await loadFollowedChannels(userId, accessToken);
      if (attempt === latestLoad.current) {
        // Opening the list is a look at who is live too (an outrun load's is not: it is older).
        observeFollowed(userId, channels);
        setList(channels);
      }
    } catch (failure) {
      console.error("Error fetching followed channels:", failure);
      if (attempt === latestLoad.current) setError(LOAD_FAILED);
    } finally {
      if (attempt === latestLoad.current) setLoading(false);
    }
  }, [signedIn, userId]);

  useEffect(() => {
    if (isOpen) void load();
  }, [isOpen, load]);

  // Once the panel's host is gone, nothing still under way has anywhere to show.
  useEffect(
    () => () => {
      latestLoad.current += 1;
    },
    [],
  );

  if (!isOpen) return null;

  const openIds = new Set(streams.map((entry) => entry.channel.id));
  const chosen = goLive.mode === "chosen" ? new Set(goLive.chosen) : null;
  const toggleChosen = (login: string) => {
    const next = goLive.chosen.includes(login) ? goLive.chosen.filter((c) => c !== login) : [...goLive.chosen, login];
    changeGoLive({ ...goLive, chosen: next });
  };
  const rowWithBell = (row: FollowedChannel, key: string, note?: string) => (
    <div key={key} className="flex items-center">
      <div className="min-w-0 flex-1">
        <ChannelRow
          row={row}
          available={!isAtMaxCapacity && !openIds.has(row.id)}
          onAdd={(c) => addStream(toChannel(c))}
          note={note}
        />
      </div>
      {chosen && (
        <Bell
          on={chosen.has(row.broadcaster_login)}
          name={row.display_name}
          onToggle={() => toggleChosen(row.broadcaster_login)}
        />
      )}
    </div>
  );

  let body;
  if (loading) {
    body = <Spinner />;
  } else if (error) {
    body = (
      <div className="px-4 py-8 text-center text-sm text-error-red">
        <p>{error}</p>
        <button type="button" onClick={() => void load()} className="mt-2 text-light-purple hover:text-pale-purple">
          Retry
        </button>
      </div>
    );
  } else if (list.length === 0) {
    body = <p className="px-4 py-8 text-center text-sm text-faint">No followed channels are live</p>;
  } else {
    body = (
      <div className="py-2">
        {/* Helix pages can shift while they are read, so one channel may come
            back twice; the position keeps the keys unique all the same. */}
        {list.map((row, index) => rowWithBell(row, `${row.id}:${index}`))}
      </div>
    );
  }

  return (
    <aside className="flex h-full w-72 shrink-0 flex-col border-r border-border-grey bg-panel" aria-label="Live Channels">
      <div className="flex items-center justify-between border-b border-border-grey px-4 py-3">
        <h2 className="font-semibold text-white">Live Channels</h2>
        <button type="button" onClick={onClose} aria-label="Close" className="text-secondary transition-colors hover:text-white">
          <CloseIcon />
        </button>
      </div>
      <label className="flex items-center justify-between gap-2 border-b border-border-grey px-4 py-2 text-xs text-secondary">
        Go-live notifications
        <select
          value={goLive.mode}
          onChange={(event) => changeGoLive({ ...goLive, mode: event.target.value as GoLiveMode })}
          className="rounded border border-border-grey bg-page px-1 py-0.5 text-xs text-message"
        >
          {(Object.keys(MODE_LABELS) as GoLiveMode[]).map((mode) => (
            <option key={mode} value={mode} className="bg-page text-message">
              {MODE_LABELS[mode]}
            </option>
          ))}
        </select>
      </label>
      <div className="flex-1 overflow-y-auto">
        {recent.length > 0 && (
          <section aria-label="Went live recently" className="border-b border-border-grey py-2">
            <h3 className="px-4 pb-1 text-xs font-semibold uppercase tracking-wide text-faint">Went live recently</h3>
            {recent.map(({ channel, seenAt }) =>
              rowWithBell(
                channel,
                `recent:${channel.id}:${seenAt}`,
                `Live since ${new Date(seenAt).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" })}`,
              ),
            )}
          </section>
        )}
        {body}
      </div>
      <div className="border-t border-border-grey px-4 py-2 text-xs text-faint">
        {isAtMaxCapacity ? (
          <span className="text-warning">Max 9 streams reached</span>
        ) : (
          `${list.length} channel${list.length === 1 ? "" : "s"} live`
        )}
      </div>
    </aside>
  );
}
