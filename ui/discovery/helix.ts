// Request helpers shared by the discovery views; each view still issues its own
// requests and handles its own failures.
import { helixUrl, twitchClientId } from "../lib/settings";

export function helixHeaders(accessToken: string): HeadersInit {
  return {
    Authorization: `Bearer ${accessToken}`,
    "Client-Id": twitchClientId,
  };
}

/**
 * A Helix URL with its query keys in the given order. URLSearchParams applies the
 * standard query encoding (a space becomes "+"), so typed text cannot add keys or
 * change the path.
 */
export function helixRequestUrl(path: string, query: [string, string][]): string {
  const params = new URLSearchParams(query);
  return `${helixUrl}${path}?${params.toString()}`;
}
