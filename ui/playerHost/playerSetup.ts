// The proof the host carries, and the player it makes for the channel the page names.
import { PROOF } from "../lib/playerProtocol";
import type { EmbedPlayer, TwitchPlayerConstructor } from "./embedScript";

/**
 * The host name the pages are served under. The embed refuses to play under any
 * parent it was not told of, and Twitch checks every ancestor (the app page and this
 * host) against it; both are on "localhost", on two ports.
 */
export const EMBED_PARENT = "localhost";

/**
 * Takes the proof our server put into this document for its ticket, out of the
 * document: the embed script that runs here later has no use for it. Null when
 * there is none, or it is not one.
 */
export function takeHostProof(doc: Document): string | null {
  const meta = doc.querySelector('meta[name="panelora-host-proof"]');
  const proof = meta?.getAttribute("content") ?? "";
  meta?.remove();
  return PROOF.test(proof) ? proof : null;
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
