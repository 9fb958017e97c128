import { cdnUrl } from "../../lib/settings";

/**
 * Image address of an emote in a chat message: "default" moves where the emote is
 * animated, "static" is always its still image. The id and scale are
 * percent-encoded so that an odd id can never turn into another path or a query;
 * Twitch's own ids and scales ("1.0", "2.0") are unchanged by that.
 */
export function emoteImageUrl(emoteId: string, scale = "1.0", format: "default" | "static" = "default"): string {
  return `${cdnUrl}/emoticons/v2/${encodeURIComponent(emoteId)}/${format}/dark/${encodeURIComponent(scale)}`;
}
