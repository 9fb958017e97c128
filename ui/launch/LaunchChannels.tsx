// Puts channels handed over from outside on the wall, once the signed-in account's
// saved wall is in place (they are added to it, not replaced by it), and says what
// could not be added.
import { useEffect, useRef, useState } from "react";
import { MAX_STREAMS, type StreamSetStore } from "../wall/StreamProvider";
import { LAUNCH_EVENT, launchNotice, planLaunch, resolveChannels, takeLaunchChannels } from "./launchChannels";

export const LOOKUP_FAILED = "Could not look up the channels to add. Check the connection and try again.";

interface Props {
  store: Pick<StreamSetStore, "getState" | "addStream">;
  /** The account whose saved wall has been restored; null until then. */
  wallReadyFor: string | null;
  take?: typeof takeLaunchChannels;
  resolve?: typeof resolveChannels;
}

export function LaunchChannels({ store, wallReadyFor, take = takeLaunchChannels, resolve = resolveChannels }: Props) {
  const [notice, setNotice] = useState<string | null>(null);
  // One hand-over at a time, in the order they came: each sees the wall the last one left.
  const queue = useRef<Promise<void>>(Promise.resolve());

  useEffect(() => {
    if (wallReadyFor === null) return;
    let live = true;
    const run = () => {
      queue.current = queue.current.then(async () => {
        const logins = await take();
        if (!live || logins.length === 0) return;
        let resolved;
        try {
          resolved = await resolve(logins);
        } catch {
          if (live) setNotice(LOOKUP_FAILED);
          return;
        }
        if (!live) return;
        const state = store.getState();
        const onWall = new Set(state.streams.map((s) => s.channel.id));
        const plan = planLaunch(resolved.channels, onWall, MAX_STREAMS - state.streams.length);
        for (const channel of plan.add) store.addStream(channel);
        setNotice(launchNotice(plan, resolved.unknown));
      });
    };
    run();
    window.addEventListener(LAUNCH_EVENT, run);
    return () => {
      live = false;
      window.removeEventListener(LAUNCH_EVENT, run);
    };
  }, [wallReadyFor, store, take, resolve]);

  if (notice === null) return null;
  return (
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
  );
}
