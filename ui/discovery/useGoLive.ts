// The page's look at the followed streams every minute while someone is signed in,
// and the desktop notifications for channels that went live.
import { useEffect, useRef } from "react";
import { useAuth } from "../session/AuthProvider";
import { invokeCommand } from "../shell/bridge";
import { loadFollowedChannels, type FollowedChannel } from "./followedChannels";
import { GO_LIVE_POLL_MS, goLiveWatch, readGoLiveSettings, wantsNotification, type GoLiveWatch } from "./goLive";

/** Counts one look at the followed streams and asks the shell to tell the user about each channel that went live. */
export function observeFollowed(
  userId: string,
  live: readonly FollowedChannel[],
  watch: GoLiveWatch = goLiveWatch,
  invoke: typeof invokeCommand = invokeCommand,
): void {
  const settings = readGoLiveSettings();
  for (const { channel } of watch.observe(userId, live, Date.now())) {
    if (!wantsNotification(settings, channel.broadcaster_login)) continue;
    invoke("plugin:notify|go_live", {
      login: channel.broadcaster_login,
      display_name: channel.display_name,
      title: channel.title,
      game: channel.game_name,
    }).catch((error: unknown) => console.warn("Could not show a go-live notification:", String(error)));
  }
}

export function useGoLive(): void {
  const { accessToken, user } = useAuth();
  const userId = user?.id ?? null;
  const signedIn = accessToken !== null;
  // Read at each look: a renewed token does not restart the poll.
  const token = useRef(accessToken);
  token.current = accessToken;
  useEffect(() => {
    if (!signedIn || userId === null) return;
    let stopped = false;
    const look = async () => {
      try {
        const current = token.current;
        if (!current) return;
        const live = await loadFollowedChannels(userId, current);
        if (!stopped) observeFollowed(userId, live);
      } catch {
        // A failed look tells nothing and forgets nothing; the next one compares with the last good one.
      }
    };
    void look();
    const timer = setInterval(() => void look(), GO_LIVE_POLL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [signedIn, userId]);
}
