// Build-time settings. CMake hands them to the page build as PANELORA_* variables;
// a plain `vite build` without them targets the real Twitch hosts.

/**
 * The client ID that builds carry unless one registered with Twitch is given.
 * Only the simulator accepts it; a build that carries it lets the user enter
 * a client ID of their own (ui/session/clientId.ts).
 */
export const PLACEHOLDER_CLIENT_ID = "pnlr0demo0client0id00000000000";

/** The Twitch application's client ID this build carries: 30 lowercase letters and digits. */
export const buildClientId: string = import.meta.env.PANELORA_TWITCH_CLIENT_ID || PLACEHOLDER_CLIENT_ID;

/**
 * The client ID every request to Twitch uses. It starts as the build's; at page
 * start and when the user changes it, ui/session/clientId.ts sets the one the shell
 * names (the environment's, the user's own, or the build's). Importers see the
 * current value: this is a live binding, so read it when a request is made.
 */
export let twitchClientId: string = buildClientId;

/** Only ui/session/clientId.ts calls this. */
export function setTwitchClientId(clientId: string): void {
  twitchClientId = clientId;
}

function host(value: string | undefined, fallback: string): string {
  // A trailing slash would give "//helix/..." once paths are appended.
  return (value && value.length > 0 ? value : fallback).replace(/\/+$/, "");
}

export const helixUrl = host(import.meta.env.PANELORA_HELIX_URL, "https://api.twitch.tv");
export const oauthUrl = host(import.meta.env.PANELORA_OAUTH_URL, "https://id.twitch.tv");
export const eventSubUrl = host(import.meta.env.PANELORA_EVENTSUB_URL, "wss://eventsub.wss.twitch.tv");
export const playerUrl = host(import.meta.env.PANELORA_PLAYER_URL, "https://player.twitch.tv");
export const cdnUrl = host(import.meta.env.PANELORA_CDN_URL, "https://static-cdn.jtvnw.net");

/**
 * Where the app page is served (the UI server's first port), and the player host: a
 * second port of the same server that serves only the small page running Twitch's
 * embed script, one per tile. Both keep the host name "localhost", which is the
 * `parent` the embed is told to expect. Fixed, as the shell's own settings are.
 */
export const APP_ORIGIN = "http://localhost:1420";
export const PLAYER_HOST_ORIGIN = "http://localhost:1421";

/** The program's version, from CMakeLists.txt. */
export const appVersion: string = import.meta.env.PANELORA_VERSION ?? "";
/** The project's web page, linked from the About dialog. */
export const homepageUrl: string = import.meta.env.PANELORA_HOMEPAGE_URL || "https://ambertide.com/panelora";
// The community emote services: their APIs, and BetterTTV's image host (7TV and
// FrankerFaceZ name their image hosts in their answers).
export const sevenTvUrl = host(import.meta.env.PANELORA_SEVENTV_URL, "https://7tv.io");
export const bttvUrl = host(import.meta.env.PANELORA_BTTV_URL, "https://api.betterttv.net");
export const bttvCdnUrl = host(import.meta.env.PANELORA_BTTV_CDN_URL, "https://cdn.betterttv.net");
export const ffzUrl = host(import.meta.env.PANELORA_FFZ_URL, "https://api.frankerfacez.com");
/** 7TV's EventAPI: live changes to the channels' emote sets, over one WebSocket. */
export const sevenTvEventsUrl = host(import.meta.env.PANELORA_SEVENTV_EVENTS_URL, "wss://events.7tv.io");
/** The recent-messages service a chat's history comes from when it opens. */
export const recentMessagesUrl = host(import.meta.env.PANELORA_RECENT_MESSAGES_URL, "https://recent-messages.robotty.de");
/** The recent-messages service's host, as the chat names it beside the history it gave. */
export const historySource = (() => {
  try {
    return new URL(recentMessagesUrl).host;
  } catch {
    return recentMessagesUrl;
  }
})();
