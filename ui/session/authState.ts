import type { TwitchUser } from "../lib/types";

/**
 * The session as views see it. The three fields are only ever written together,
 * as one of the two shapes below, so no view can see a token without its user.
 */
export interface AuthState {
  isAuthenticated: boolean;
  accessToken: string | null;
  user: TwitchUser | null;
}

export const SIGNED_OUT: AuthState = Object.freeze({
  isAuthenticated: false,
  accessToken: null,
  user: null,
});

export function signedIn(accessToken: string, user: TwitchUser): AuthState {
  return { isAuthenticated: true, accessToken, user };
}
