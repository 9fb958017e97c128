// What every request to the Twitch OAuth host has in common.
import { oauthUrl } from "../lib/settings";

/** Sign-in asks for these scopes, in this order. */
export const TWITCH_SCOPES = [
  "user:read:subscriptions",
  "user:read:follows",
  "user:read:chat",
  "user:write:chat",
  "user:read:emotes",
] as const;

export const SCOPE_TEXT = TWITCH_SCOPES.join(" ");

/**
 * POSTs form fields, in the given order, to a path on the OAuth host. The body is
 * standard form encoding ('+' for spaces, ':' percent-encoded); the client identity
 * travels as a form field, so no Authorization or Client-Id header is sent.
 */
export function postOAuthForm(
  path: string,
  fields: ReadonlyArray<readonly [string, string]>,
  signal?: AbortSignal,
): Promise<Response> {
  return fetch(`${oauthUrl}${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams(fields.map(([k, v]) => [k, v])).toString(),
    ...(signal ? { signal } : {}),
  });
}
