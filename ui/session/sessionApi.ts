// The session's requests: validating a token, refreshing it, restoring a stored
// sign-in and logging out. The store (AuthProvider) only wires these to React.
import { resetEmoteCache } from "../chat/emoteCatalogue";
import { helixUrl, twitchClientId } from "../lib/settings";
import type { TwitchUser } from "../lib/types";
import { ACCESS_TOKEN_KEY, REFRESH_TOKEN_KEY, tokenStore } from "../shell/tokenStore";
import { SIGNED_OUT, signedIn, type AuthState } from "./authState";
import { helixHeaders } from "../lib/helix";
import { postOAuthForm } from "./oauth";

export interface SessionApi {
  restoreSession(): Promise<void>;
  validateAccessToken(accessToken: string): Promise<boolean>;
  refreshAccessToken(refreshToken: string): Promise<boolean>;
  logout(): void;
}

/**
 * Only Twitch's own verdict on a token may delete it. A network failure or a
 * server error says nothing about the token, and deleting it then would sign the
 * user out for good because of an offline start or an outage.
 */
function isVerdictOnToken(status: number): boolean {
  return status >= 400 && status < 500;
}

function removeBothTokens(): void {
  tokenStore.remove(ACCESS_TOKEN_KEY);
  tokenStore.remove(REFRESH_TOKEN_KEY);
}

function firstUser(body: unknown): TwitchUser | null {
  const data = (body as { data?: unknown } | null)?.data;
  const first: unknown = Array.isArray(data) ? data[0] : undefined;
  if (typeof first !== "object" || first === null) return null;
  if (typeof (first as { id?: unknown }).id !== "string") return null;
  return first as TwitchUser;
}

export function createSessionApi(setAuth: (state: AuthState) => void): SessionApi {
  async function validateAccessToken(accessToken: string): Promise<boolean> {
    let tokenRejected = false;
    try {
      const response = await fetch(`${helixUrl}/helix/users`, { headers: helixHeaders(accessToken) });
      // A plain 401 leaves everything as it is: restore goes on to refresh.
      if (response.status === 401) return false;
      if (!response.ok) {
        tokenRejected = isVerdictOnToken(response.status);
        throw new Error("Failed to fetch user info");
      }
      const body: unknown = await response.json();
      const user = firstUser(body);
      if (!user) {
        // Twitch accepted the token but named no user: a session without a user
        // would break every view that reads the user's id.
        tokenRejected = true;
        throw new Error("No user in the user info response");
      }
      tokenStore.set(ACCESS_TOKEN_KEY, accessToken);
      setAuth(signedIn(accessToken, user));
      return true;
    } catch (error) {
      console.error("Auth error:", error);
      // A sign-in that finished while this request was out may have stored a newer
      // token; the verdict is about this token only, so that one stays.
      if (tokenRejected && tokenStore.get(ACCESS_TOKEN_KEY) === accessToken) tokenStore.remove(ACCESS_TOKEN_KEY);
      resetEmoteCache();
      setAuth(SIGNED_OUT);
      return false;
    }
  }

  async function refreshAccessToken(refreshToken: string): Promise<boolean> {
    let response: Response;
    try {
      response = await postOAuthForm("/oauth2/token", [
        ["client_id", twitchClientId],
        ["grant_type", "refresh_token"],
        ["refresh_token", refreshToken],
      ]);
    } catch (error) {
      console.error("Token refresh error:", error);
      return false;
    }
    if (!response.ok) {
      console.error("Failed to refresh token");
      if (isVerdictOnToken(response.status)) removeBothTokens();
      return false;
    }
    let tokens: { access_token?: unknown; refresh_token?: unknown };
    try {
      tokens = (await response.json()) as typeof tokens;
      if (typeof tokens?.access_token !== "string" || tokens.access_token === "") {
        throw new Error("No access token in the refresh response");
      }
    } catch (error) {
      // An unreadable answer is not a refusal either (a proxy or portal may have
      // answered), so the tokens stay for the next start.
      console.error("Token refresh error:", error);
      return false;
    }
    console.log("Token refreshed successfully");
    tokenStore.set(ACCESS_TOKEN_KEY, tokens.access_token);
    if (typeof tokens.refresh_token === "string" && tokens.refresh_token !== "") {
      tokenStore.set(REFRESH_TOKEN_KEY, tokens.refresh_token);
    }
    return validateAccessToken(tokens.access_token);
  }

  async function restoreSession(): Promise<void> {
    // Both are read before any request: validation may remove the access token.
    const accessToken = tokenStore.get(ACCESS_TOKEN_KEY);
    const refreshToken = tokenStore.get(REFRESH_TOKEN_KEY);
    if (!accessToken) return;
    if (await validateAccessToken(accessToken)) return;
    if (!refreshToken) return;
    console.log("Access token expired, attempting refresh...");
    await refreshAccessToken(refreshToken);
  }

  function logout(): void {
    removeBothTokens();
    resetEmoteCache();
    setAuth(SIGNED_OUT);
  }

  return { restoreSession, validateAccessToken, refreshAccessToken, logout };
}
