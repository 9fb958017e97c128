// Build-time settings. CMake hands them to the page build as PANELORA_* variables;
// a plain `vite build` without them targets the real Twitch hosts.

/** The Twitch application's client ID: 30 lowercase letters and digits. */
export const twitchClientId: string =
  import.meta.env.PANELORA_TWITCH_CLIENT_ID ?? "pnlr0demo0client0id00000000000";

function host(value: string | undefined, fallback: string): string {
  // A trailing slash would give "//helix/..." once paths are appended.
  return (value && value.length > 0 ? value : fallback).replace(/\/+$/, "");
}

export const helixUrl = host(import.meta.env.PANELORA_HELIX_URL, "https://api.twitch.tv");
export const oauthUrl = host(import.meta.env.PANELORA_OAUTH_URL, "https://id.twitch.tv");
export const eventSubUrl = host(import.meta.env.PANELORA_EVENTSUB_URL, "wss://eventsub.wss.twitch.tv");
export const playerUrl = host(import.meta.env.PANELORA_PLAYER_URL, "https://player.twitch.tv");
export const cdnUrl = host(import.meta.env.PANELORA_CDN_URL, "https://static-cdn.jtvnw.net");

// The community emote services: their APIs, and BetterTTV's image host (7TV and
// FrankerFaceZ name their image hosts in their answers).
export const sevenTvUrl = host(import.meta.env.PANELORA_SEVENTV_URL, "https://7tv.io");
export const bttvUrl = host(import.meta.env.PANELORA_BTTV_URL, "https://api.betterttv.net");
export const bttvCdnUrl = host(import.meta.env.PANELORA_BTTV_CDN_URL, "https://cdn.betterttv.net");
export const ffzUrl = host(import.meta.env.PANELORA_FFZ_URL, "https://api.frankerfacez.com");
