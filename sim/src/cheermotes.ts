// Twitch's cheermotes: `GET /helix/bits/cheermotes` and their images on the CDN. The
// simulator has the one global "Cheer" with Twitch's five tiers and colours; the
// images are drawn on demand in each tier's colour.

import { HelixError, type HelixRoute } from "./helix";

/** Twitch's tiers of the global "Cheer" cheermote, with the colours its answer gives them. */
export const CHEER_TIERS: ReadonlyArray<{ min_bits: number; color: string }> = [
  { min_bits: 1, color: "#979797" },
  { min_bits: 100, color: "#9c3ee8" },
  { min_bits: 1000, color: "#1db2a5" },
  { min_bits: 5000, color: "#0099fe" },
  { min_bits: 10000, color: "#f43021" },
];

const SCALES = ["1", "1.5", "2", "3", "4"];

function images(baseUrl: string, prefix: string, tier: number) {
  const set = (theme: string) => ({
    animated: Object.fromEntries(SCALES.map((s) => [s, `${baseUrl}/actions/${prefix}/${theme}/animated/${tier}/${s}.gif`])),
    static: Object.fromEntries(SCALES.map((s) => [s, `${baseUrl}/actions/${prefix}/${theme}/static/${tier}/${s}.png`])),
  });
  return { dark: set("dark"), light: set("light") };
}

/** The answer's record of one cheermote, as Helix shapes it. */
function cheermote(baseUrl: string, prefix: string) {
  return {
    prefix: prefix[0]!.toUpperCase() + prefix.slice(1),
    tiers: CHEER_TIERS.map((tier) => ({
      min_bits: tier.min_bits,
      id: String(tier.min_bits),
      color: tier.color,
      images: images(baseUrl, prefix, tier.min_bits),
      can_cheer: true,
      show_in_bits_card: true,
    })),
    type: "global_first_party",
    order: 1,
    last_updated: "2026-01-01T00:00:00Z",
    is_charitable: false,
  };
}

export const cheermotesRoute: HelixRoute = {
  method: "GET",
  path: "/helix/bits/cheermotes",
  handle(call) {
    // With `broadcaster_id` Twitch adds the channel's own cheermotes; no channel here has any.
    const broadcasterId = call.query.get("broadcaster_id");
    if (broadcasterId !== null && broadcasterId === "") throw new HelixError(400, "The broadcaster_id is not valid");
    call.json(200, { data: [cheermote(call.ctx.baseUrl, "cheer")] });
  },
};

/** `/actions/{prefix}/{theme}/{animated|static}/{tier}/{scale}.{gif|png}`: the tier and scale it names, or null. */
export function cheermoteImage(path: string): { tier: number; size: number; color: string } | null {
  const match = /^\/actions\/cheer\/(dark|light)\/(animated|static)\/(\d+)\/(1|1\.5|2|3|4)\.(gif|png)$/.exec(path);
  if (!match) return null;
  const tier = CHEER_TIERS.find((t) => t.min_bits === Number(match[3]));
  if (!tier) return null;
  return { tier: tier.min_bits, size: Math.round(28 * Number(match[4])), color: tier.color };
}
