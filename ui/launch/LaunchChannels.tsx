// Channels and walls from outside the wall itself: names handed over by the shell
// (the command line, a later start), and shared walls (the command line, or pasted
// into "Open wall…"). Channels are added to the account's wall once it is restored;
// a shared wall replaces it, after asking when there is something to replace.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { MAX_STREAMS, type StreamSetStore } from "../wall/StreamProvider";
import { fromSavedWall, toSavedWall } from "../wall/saved/savedWall";
import { EMPTY_STREAM_SET, sortedStreamIds } from "../wall/streamSet";
import { Dialog } from "../frame/Dialog";
import { LAUNCH_EVENT, launchNotice, planLaunch, resolveChannels, takeLaunchChannels } from "./launchChannels";
import { WALL_TEXT_PREFIX, parseWallText, wallText, type SharedWall } from "./wallText";

export const LOOKUP_FAILED = "Could not look up the channels to add. Check the connection and try again.";

type Store = Pick<StreamSetStore, "getState" | "addStream" | "replace">;

export interface LaunchApi {
  /** The current wall as a text to share, or null when it is empty. */
  currentWallText(): string | null;
  /** Opens a shared wall, asking first when it would replace channels on the wall. */
  openWall(wall: SharedWall): void;
}

const LaunchContext = createContext<LaunchApi | null>(null);

/** Null outside LaunchChannels (a view shown on its own, in a test). */
export function useLaunch(): LaunchApi | null {
  return useContext(LaunchContext);
}

interface Props {
  store: Store;
  /** The account whose saved wall has been restored; null until then. */
  wallReadyFor: string | null;
  take?: typeof takeLaunchChannels;
  resolve?: typeof resolveChannels;
  children?: ReactNode;
}

export function LaunchChannels({ store, wallReadyFor, take = takeLaunchChannels, resolve = resolveChannels, children }: Props) {
  const [notice, setNotice] = useState<string | null>(null);
  const [asking, setAsking] = useState<SharedWall | null>(null);
  // One change at a time, in the order they came: each sees the wall the last one left.
  const queue = useRef<Promise<void>>(Promise.resolve());
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const addChannels = useCallback(
    async (logins: string[]) => {
      let resolved;
      try {
        resolved = await resolve(logins);
      } catch {
        if (live.current) setNotice(LOOKUP_FAILED);
        return;
      }
      if (!live.current) return;
      const state = store.getState();
      const onWall = new Set(state.streams.map((s) => s.channel.id));
      const plan = planLaunch(resolved.channels, onWall, MAX_STREAMS - state.streams.length);
      for (const channel of plan.add) store.addStream(channel);
      setNotice(launchNotice(plan, resolved.unknown));
    },
    [store, resolve],
  );

  const replaceWall = useCallback(
    async (wall: SharedWall) => {
      let resolved;
      try {
        resolved = await resolve(wall.channels);
      } catch {
        if (live.current) setNotice(LOOKUP_FAILED);
        return;
      }
      if (!live.current) return;
      // The text lists the active channel first, then the others with sound.
      const audible = wall.audible.flatMap((login) => resolved.channels.filter((c) => c.broadcaster_login === login));
      const document = {
        ...toSavedWall(EMPTY_STREAM_SET),
        streams: resolved.channels.map((channel, position) => ({ channel, position, chatHidden: false })),
        activeChannelId: audible[0]?.id ?? null,
        audibleChannelIds: audible.map((c) => c.id),
        arrangement: wall.arrangement,
      };
      // The user's own volumes stay: they belong to channels, not to walls.
      store.replace({ ...fromSavedWall(document, () => crypto.randomUUID()), volumes: store.getState().volumes });
      setNotice(launchNotice({ add: resolved.channels, full: [] }, resolved.unknown));
    },
    [store, resolve],
  );

  const enqueue = useCallback((step: () => Promise<void>) => {
    queue.current = queue.current.then(step);
  }, []);

  const openWall = useCallback(
    (wall: SharedWall) => {
      if (store.getState().streams.length === 0) enqueue(() => replaceWall(wall));
      else setAsking(wall);
    },
    [store, enqueue, replaceWall],
  );

  // What the shell holds, once the account's wall is in place and whenever it says there is more.
  useEffect(() => {
    if (wallReadyFor === null) return;
    const run = () =>
      enqueue(async () => {
        const items = await take();
        if (!live.current) return;
        const logins = items.filter((item) => !item.startsWith(WALL_TEXT_PREFIX));
        if (logins.length > 0) await addChannels(logins);
        // Only the last wall can stay on screen; earlier ones would be replaced at once.
        const walls = items.filter((item) => item.startsWith(WALL_TEXT_PREFIX));
        const parsed = walls.length > 0 ? parseWallText(walls[walls.length - 1]) : null;
        if (parsed?.ok) openWall(parsed.wall);
      });
    run();
    window.addEventListener(LAUNCH_EVENT, run);
    return () => window.removeEventListener(LAUNCH_EVENT, run);
  }, [wallReadyFor, take, enqueue, addChannels, openWall]);

  const api = useMemo<LaunchApi>(
    () => ({
      currentWallText() {
        const state = store.getState();
        if (state.streams.length === 0) return null;
        const byId = new Map(state.streams.map((s) => [s.id, s]));
        const ordered = sortedStreamIds(state)
          .map((id) => byId.get(id))
          .filter((s) => s !== undefined);
        const loginOf = (id: string | null) => state.streams.find((s) => s.id === id)?.channel.broadcaster_login ?? [];
        const others = state.audibleIds.filter((id) => id !== state.activeStreamId);
        return wallText({
          channels: ordered.map((s) => s.channel.broadcaster_login),
          arrangement: state.arrangement,
          audible: [state.activeStreamId, ...others].flatMap(loginOf),
        });
      },
      openWall,
    }),
    [store, openWall],
  );

  return (
    <LaunchContext.Provider value={api}>
      {children}
      {asking && (
        <Dialog title="Replace your wall?" onClose={() => setAsking(null)}>
          <p className="text-sm text-soft">
            The shared wall has {asking.channels.length} {asking.channels.length === 1 ? "channel" : "channels"}:{" "}
            {asking.channels.join(", ")}. It takes the place of the {store.getState().streams.length} on your wall now.
          </p>
          <div className="mt-6 flex justify-end gap-3">
            <button
              type="button"
              onClick={() => setAsking(null)}
              className="rounded-md px-3 py-1.5 text-sm text-secondary transition-colors hover:bg-border-grey hover:text-white"
            >
              Keep my wall
            </button>
            <button
              type="button"
              onClick={() => {
                const wall = asking;
                setAsking(null);
                enqueue(() => replaceWall(wall));
              }}
              className="rounded-md bg-accent px-3 py-1.5 text-sm font-semibold text-white transition-colors hover:bg-deep-purple"
            >
              Replace wall
            </button>
          </div>
        </Dialog>
      )}
      {notice !== null && (
        <div
          role="status"
          className="fixed bottom-4 left-1/2 z-40 flex w-[min(36rem,calc(100%-2rem))] -translate-x-1/2 items-start gap-4 rounded-lg border border-border-grey bg-panel px-4 py-3 shadow-lg"
        >
          <p className="min-w-0 flex-1 text-sm text-white">{notice}</p>
          <button
            type="button"
            onClick={() => setNotice(null)}
            className="shrink-0 rounded-md px-2 py-1 text-sm text-secondary transition-colors hover:bg-black/20 hover:text-white"
          >
            Dismiss
          </button>
        </div>
      )}
    </LaunchContext.Provider>
  );
}
