import { twitchClientId } from "../lib/settings";

/** The two headers every Helix request carries. */
export function helixHeaders(accessToken: string): Record<string, string> {
  return {
    Authorization: `Bearer ${accessToken}`,
    "Client-Id": twitchClientId,
  };
}
