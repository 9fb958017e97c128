// Token and code minting. Values are random (not seeded): they are secrets in
// the real service and nothing in a test should depend on their text.

import { randomBytes } from "node:crypto";
import type { AccessToken, RefreshToken, SimState } from "./state";

const LOWER_ALNUM = "abcdefghijklmnopqrstuvwxyz0123456789";
// Letters only, without vowels, so that a user code never spells a word.
const USER_CODE_LETTERS = "BCDFGHJKLMNPQRSTVWXZ";
const DEVICE_CODE_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

export function randomText(length: number, alphabet: string): string {
  const bytes = randomBytes(length);
  let out = "";
  for (let i = 0; i < length; i++) out += alphabet[bytes[i]! % alphabet.length];
  return out;
}

export const newAccessTokenValue = () => randomText(30, LOWER_ALNUM);
export const newRefreshTokenValue = () => randomText(50, LOWER_ALNUM);
export const newDeviceCode = () => randomText(40, DEVICE_CODE_ALPHABET);
export const newUserCode = () => randomText(8, USER_CODE_LETTERS);

export type IssuedTokens = { access: AccessToken; refresh: RefreshToken };

export function issueTokens(
  state: SimState,
  userId: string,
  clientId: string,
  scopes: string[],
  expiresIn = state.settings.accessTokenExpiresIn,
): IssuedTokens {
  const access: AccessToken = {
    value: newAccessTokenValue(),
    userId,
    clientId,
    scopes: [...scopes],
    expiresAt: Date.now() + expiresIn * 1000,
  };
  const refresh: RefreshToken = { value: newRefreshTokenValue(), userId, clientId, scopes: [...scopes] };
  state.accessTokens.set(access.value, access);
  state.refreshTokens.set(refresh.value, refresh);
  return { access, refresh };
}

export function tokenResponse(tokens: IssuedTokens): Record<string, unknown> {
  return {
    access_token: tokens.access.value,
    expires_in: Math.max(0, Math.round((tokens.access.expiresAt - Date.now()) / 1000)),
    refresh_token: tokens.refresh.value,
    scope: tokens.access.scopes,
    token_type: "bearer",
  };
}

/** A usable access token, or null when it is unknown or has expired. */
export function liveAccessToken(state: SimState, value: string): AccessToken | null {
  const token = state.accessTokens.get(value);
  if (!token || token.expiresAt <= Date.now()) return null;
  return token;
}
