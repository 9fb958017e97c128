// The Content-Security-Policy of the two documents, for the page server the journeys
// run against (vite preview, scripts/serve-sim-page.sh), so that Chromium runs the
// page under the rules the program's own server sends. The program's are built in
// src/server/content_policy.cpp and tested there; keep the two alike.

export interface PolicyHosts {
  appOrigin: string;
  playerHostOrigin: string;
  helix: string;
  oauth: string;
  eventsub: string;
  player: string;
  cdn: string;
  seventv: string;
  seventvCdn: string;
  bttv: string;
  bttvCdn: string;
  ffz: string;
  ffzCdn: string;
  seventvEvents: string;
  recentMessages: string;
}

function origin(url: string): string {
  try {
    const parsed = new URL(url);
    return ["http:", "https:", "ws:", "wss:"].includes(parsed.protocol) ? `${parsed.protocol}//${parsed.host}` : "";
  } catch {
    return "";
  }
}

function directive(name: string, sources: string[]): string {
  const kept = [...new Set(sources.filter((s) => s !== ""))];
  return kept.length === 0 ? `${name} 'none'` : `${name} ${kept.join(" ")}`;
}

export function appPagePolicy(h: PolicyHosts): string {
  return [
    "default-src 'none'",
    "script-src 'self'",
    "style-src 'self' 'unsafe-inline'",
    directive("img-src", ["'self'", origin(h.cdn), origin(h.seventvCdn), origin(h.bttvCdn), origin(h.ffzCdn)]),
    "media-src data:",
    directive(
      "connect-src",
      [h.helix, h.oauth, h.eventsub, h.seventv, h.bttv, h.ffz, h.seventvEvents, h.recentMessages].map(origin),
    ),
    directive("frame-src", [origin(h.playerHostOrigin)]),
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
    "frame-ancestors 'none'",
  ].join("; ");
}

export function playerHostPolicy(h: PolicyHosts): string {
  return [
    "default-src 'none'",
    directive("script-src", ["'self'", origin(h.player)]),
    "style-src 'self' 'unsafe-inline'",
    directive("frame-src", [origin(h.player)]),
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
    directive("frame-ancestors", [origin(h.appOrigin)]),
  ].join("; ");
}

/** The hosts as the page build's PANELORA_* settings name them, with the real services as defaults. */
export function hostsFromEnvironment(env: Record<string, string | undefined>): PolicyHosts {
  const get = (name: string, fallback: string) => env[name] || fallback;
  return {
    appOrigin: "http://localhost:1420",
    playerHostOrigin: "http://localhost:1421",
    helix: get("PANELORA_HELIX_URL", "https://api.twitch.tv"),
    oauth: get("PANELORA_OAUTH_URL", "https://id.twitch.tv"),
    eventsub: get("PANELORA_EVENTSUB_URL", "wss://eventsub.wss.twitch.tv"),
    player: get("PANELORA_PLAYER_URL", "https://player.twitch.tv"),
    cdn: get("PANELORA_CDN_URL", "https://static-cdn.jtvnw.net"),
    seventv: get("PANELORA_SEVENTV_URL", "https://7tv.io"),
    seventvCdn: get("PANELORA_SEVENTV_CDN_URL", "https://cdn.7tv.app"),
    bttv: get("PANELORA_BTTV_URL", "https://api.betterttv.net"),
    bttvCdn: get("PANELORA_BTTV_CDN_URL", "https://cdn.betterttv.net"),
    ffz: get("PANELORA_FFZ_URL", "https://api.frankerfacez.com"),
    ffzCdn: get("PANELORA_FFZ_CDN_URL", "https://cdn.frankerfacez.com"),
    seventvEvents: get("PANELORA_SEVENTV_EVENTS_URL", "wss://events.7tv.io"),
    recentMessages: get("PANELORA_RECENT_MESSAGES_URL", "https://recent-messages.robotty.de"),
  };
}
