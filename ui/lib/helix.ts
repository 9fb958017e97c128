// The conventions every Helix request follows. Each feature still issues its own
// requests and handles its own failures; only the headers and the URL shape are shared.
import { helixUrl, twitchClientId } from "./settings";

/** The two headers every Helix request carries. */
export function helixHeaders(accessToken: string, clientId: string = twitchClientId): Record<string, string> {
  return {
    Authorization: `Bearer ${accessToken}`,
    "Client-Id": clientId,
  };
}

/**
 * A Helix URL with its query keys in the given order. URLSearchParams applies the
 * standard query encoding (a space becomes "+"), so typed text cannot add keys or
 * change the path.
 */
export function helixRequestUrl(path: string, query: [string, string][] | Record<string, string>): string {
  const params = new URLSearchParams(query);
  return `${helixUrl}${path}?${params.toString()}`;
}
