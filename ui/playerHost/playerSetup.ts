// Which channel the host plays, and the player it makes for it.
import { isTwitchLogin } from "../lib/twitchLogin";
import type { EmbedPlayer, TwitchPlayerConstructor } from "./embedScript";

/**
 * The host name the pages are served under. The embed refuses to play under any
 * parent it was not told of, and Twitch checks every ancestor (the app page and this
 * host) against it; both are on "localhost", on two ports.
 */
export const EMBED_PARENT = "localhost";

/** The channel named by the host's address (`?channel=<login>`), or null when there is none that could be a login. */
export function channelFromSearch(search: string): string | null {
  const channel = new URLSearchParams(search).get("channel")?.toLowerCase() ?? "";
  return isTwitchLogin(channel) ? channel : null;
}

/** Creates the muted, autoplaying player for `channel` in a holder that fills `parent`. */
export function createPlayer(Player: TwitchPlayerConstructor, channel: string, parent: HTMLElement): EmbedPlayer {
  const holder = document.createElement("div");
  holder.id = `twitch-player-${channel}-${Math.random().toString(36).slice(2)}`;
  Object.assign(holder.style, { position: "absolute", top: "0", left: "0", width: "100%", height: "100%" });
  parent.appendChild(holder);
  return new Player(holder.id, {
    channel,
    parent: [EMBED_PARENT],
    muted: true,
    autoplay: true,
    width: "100%",
    height: "100%",
  });
}
