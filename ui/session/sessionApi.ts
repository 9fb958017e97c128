// The session's requests and timers: validating a token, refreshing it, restoring a
// stored sign-in, keeping the token fresh while the page runs, and logging out. The
// store (AuthProvider) only wires these to React.
import { createHelixClient, type HelixClient, type HelixTokenSource } from "../lib/helix";
import { finiteNumber, firstHelixRecord, isObject, nonEmptyString, readJson, stringOr } from "../lib/json";
import { rateLimitWaiter } from "../lib/rateLimit";
import { oauthUrl, twitchClientId } from "../lib/settings";
import type { TwitchUser } from "../lib/types";
import { ACCESS_TOKEN_KEY, REFRESH_TOKEN_KEY, tokenStore } from "../shell/tokenStore";
import { SIGNED_OUT, signedIn, type AuthState } from "./authState";
import { postOAuthForm } from "./oauth";

/** Twitch asks every application to validate its token hourly while it is in use. */
export const VALIDATION_INTERVAL_MS = 60 * 60 * 1000;

/**
 * A token is refreshed this share of its lifetime before it expires, but never more
 * than REFRESH_AHEAD_MAX_MS ahead: early enough that no request meets the expired
 * token, late enough that a four-hour token is not replaced every few minutes.
 */
export const REFRESH_AHEAD_SHARE = 0.2;
export const REFRESH_AHEAD_MAX_MS = 5 * 60 * 1000;

/** Timers cannot wait longer than this; a later refresh is rescheduled by the hourly validation. */
const MAX_TIMER_MS = 2 ** 31 - 1;

/** A refresh that failed for want of an answer (outage, network) is tried again after this. */
export const REFRESH_RETRY_MS = 30_000;

/** Shown on the login screen when Twitch refused to renew the sign-in. */
export const SIGN_IN_EXPIRED = "Your Twitch sign-in has expired. Please log in again.";

export interface SessionApi {
  restoreSession(): Promise<void>;
  validateAccessToken(accessToken: string): Promise<boolean>;
  refreshAccessToken(refreshToken: string): Promise<boolean>;
  logout(): void;
  /** What Helix calls renew their token through. */
  tokenSource: HelixTokenSource;
  /** Starts the session's timers (again); returns the operation that stops them. */
  start(): () => void;
}

export interface SessionApiOptions {
  /** The message for the login screen, or null to clear it. */
  setNotice?: (notice: string | null) => void;
  /**
   * Called as a session ends (logout, a sign-in Twitch will not renew, a token that
   * failed validation), before the store reads signed out: whatever the page keeps
   * for the signed-in user is forgotten here, so the next user starts afresh.
   */
  onSessionEnded?: () => void;
  /**
   * Told true while a stored sign-in is being checked at start (the page asks for
   * the wall's code at once meanwhile, the login screen still on view), and false
   * once it is in or refused.
   */
  setRestoring?: (restoring: boolean) => void;
}

/**
 * Only Twitch's own verdict on a token may delete it. A network failure, a server
 * error or a rate limit says nothing about the token, and deleting it then would
 * sign the user out for good because of an offline start or an outage.
 */
function isVerdictOnToken(status: number): boolean {
  return status >= 400 && status < 500 && status !== 408 && status !== 429;
}

/** The revocation is given this long; the sign-out it follows never waits for it. */
export const REVOKE_TIMEOUT_MS = 10_000;

/**
 * POST /oauth2/revoke: the token stops working at Twitch, not only here. Twitch
 * answers 200, or 400 for a token it does not know (already expired or revoked);
 * either way the token is no use to anyone. Never rejects, and never logs the token.
 */
export async function revokeAccessToken(token: string): Promise<boolean> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), REVOKE_TIMEOUT_MS);
  try {
    const response = await postOAuthForm(
      "/oauth2/revoke",
      [
        ["client_id", twitchClientId],
        ["token", token],
      ],
      abort.signal,
    );
    if (!response.ok) console.warn("Token revocation refused:", response.status);
    return response.ok;
  } catch (failure) {
    console.warn("Token revocation failed:", failure instanceof Error ? failure.name : "unknown failure");
    return false;
  } finally {
    clearTimeout(timer);
  }
}

function removeBothTokens(): void {
  tokenStore.remove(ACCESS_TOKEN_KEY);
  tokenStore.remove(REFRESH_TOKEN_KEY);
}

/**
 * The user the users answer names first, kept whole; null without an id. The three
 * fields views read are made sure of: a missing name or image reads as empty text,
 * and a login that is not text is left out.
 */
function firstUser(body: unknown): TwitchUser | null {
  const first = firstHelixRecord(body);
  if (first === null || typeof first.id !== "string") return null;
  const { login, ...rest } = first;
  return {
    ...rest,
    ...(typeof login === "string" ? { login } : {}),
    id: first.id,
    display_name: stringOr(first.display_name),
    profile_image_url: stringOr(first.profile_image_url),
  };
}

/**
 * When a token expires, from the `expires_in` (seconds) of the answer that carried
 * it; null when the answer gives no lifetime (a token that does not expire).
 */
function expiryOf(expiresIn: unknown, now: number = Date.now()): number | null {
  const seconds = finiteNumber(expiresIn);
  return seconds !== null && seconds >= 0 ? now + seconds * 1000 : null;
}

/**
 * How long until a token expiring at `expiresAt` is refreshed; null for a token
 * that does not expire.
 */
function refreshDelayMs(expiresAt: number | null, now: number = Date.now()): number | null {
  if (expiresAt === null) return null;
  const remaining = expiresAt - now;
  return Math.max(0, remaining - Math.min(REFRESH_AHEAD_MAX_MS, remaining * REFRESH_AHEAD_SHARE));
}

/** What Twitch said about a token, short of accepting it. */
type NotAccepted =
  /** 401: the token is no longer good; a refresh may bring a new one. */
  | { kind: "expired" }
  /** A verdict other than 401: the token is not one this program can use. */
  | { kind: "refused"; error: Error }
  /** No verdict: an outage, the network, an unreadable answer. */
  | { kind: "failed"; error: unknown };

/** What the OAuth host said about a token. */
type Validation = { kind: "valid"; expiresAt: number | null } | NotAccepted;

/** What Twitch said about a token that is to enter the session: its user, or why not. */
type TokenCheck = { kind: "valid"; user: TwitchUser; expiresAt: number | null } | NotAccepted;

type RefreshOutcome =
  { kind: "renewed"; accessToken: string; expiresAt: number | null } | { kind: "refused" } | { kind: "failed" };

/** A status other than OK, 401 and 429, read as a refusal of the token or as no verdict. */
function notOk(status: number, error: Error): NotAccepted {
  return isVerdictOnToken(status) ? { kind: "refused", error } : { kind: "failed", error };
}

const validationHeaders = (token: string) => ({ Authorization: `OAuth ${token}` });

/**
 * GET /oauth2/validate, waiting out rate limits. The answer must name this
 * program's client: a token issued to another application is refused.
 */
async function validateAtOAuthHost(token: string): Promise<Validation> {
  const rateLimit = rateLimitWaiter();
  try {
    for (;;) {
      const response = await fetch(`${oauthUrl}/oauth2/validate`, { headers: validationHeaders(token) });
      if (response.status === 401) return { kind: "expired" };
      if (await rateLimit.waitOut(response)) continue;
      if (!response.ok) return notOk(response.status, new Error("Failed to validate token"));
      const body = await readJson(response);
      if (!isObject(body) || body.client_id !== twitchClientId) {
        return { kind: "refused", error: new Error("Token was issued to another application") };
      }
      return { kind: "valid", expiresAt: expiryOf(body.expires_in) };
    }
  } catch (error) {
    return { kind: "failed", error };
  }
}

/**
 * The token's own user from Helix. The token under judgement is sent as it is, and
 * its 401 is the answer rather than a reason to renew it.
 */
async function lookUpUser(helix: HelixClient, token: string): Promise<{ kind: "found"; user: TwitchUser } | NotAccepted> {
  try {
    const response = await helix("/helix/users", { token, renew: false });
    if (response.status === 401) return { kind: "expired" };
    if (!response.ok) return notOk(response.status, new Error("Failed to fetch user info"));
    const user = firstUser(await readJson(response));
    // Twitch accepted the token but named no user: a session without a user would
    // break every view that reads the user's id.
    if (user === null) return { kind: "refused", error: new Error("No user in the user info response") };
    return { kind: "found", user };
  } catch (error) {
    return { kind: "failed", error };
  }
}

/** Validation on the OAuth host, then the user lookup on Helix. */
async function checkToken(helix: HelixClient, token: string): Promise<TokenCheck> {
  const validation = await validateAtOAuthHost(token);
  if (validation.kind !== "valid") return validation;
  const found = await lookUpUser(helix, token);
  return found.kind === "found" ? { kind: "valid", user: found.user, expiresAt: validation.expiresAt } : found;
}

/**
 * POST /oauth2/token with the refresh grant, waiting out rate limits. New tokens are
 * stored, and a refusal removes both, only while `stillWanted()` holds: a logout
 * during the request must not bring the tokens back.
 */
async function requestRefresh(refreshToken: string, stillWanted: () => boolean): Promise<RefreshOutcome> {
  const rateLimit = rateLimitWaiter();
  let response: Response;
  try {
    do {
      response = await postOAuthForm("/oauth2/token", [
        ["client_id", twitchClientId],
        ["grant_type", "refresh_token"],
        ["refresh_token", refreshToken],
      ]);
    } while (await rateLimit.waitOut(response));
  } catch (error) {
    console.error("Token refresh error:", error);
    return { kind: "failed" };
  }
  if (!response.ok) {
    console.error("Failed to refresh token");
    if (!isVerdictOnToken(response.status)) return { kind: "failed" };
    if (stillWanted()) removeBothTokens();
    return { kind: "refused" };
  }
  let accessToken: string;
  let tokens: Record<string, unknown>;
  try {
    const body = await readJson(response);
    tokens = isObject(body) ? body : {};
    const token = nonEmptyString(tokens.access_token);
    if (token === null) throw new Error("No access token in the refresh response");
    accessToken = token;
  } catch (error) {
    // An unreadable answer is not a refusal either (a proxy or portal may have
    // answered), so the tokens stay for the next try.
    console.error("Token refresh error:", error);
    return { kind: "failed" };
  }
  console.log("Token refreshed successfully");
  if (!stillWanted()) return { kind: "failed" };
  tokenStore.set(ACCESS_TOKEN_KEY, accessToken);
  const refreshed = nonEmptyString(tokens.refresh_token);
  if (refreshed !== null) tokenStore.set(REFRESH_TOKEN_KEY, refreshed);
  return { kind: "renewed", accessToken, expiresAt: expiryOf(tokens.expires_in) };
}

type Timer = ReturnType<typeof setTimeout>;

/** A signed-in session and everything that lives exactly as long as it. */
interface SignedIn {
  kind: "in";
  /** A refresh replaces the token (and its expiry) in place: the session goes on. */
  token: string;
  readonly user: TwitchUser;
  /** When the token expires, in milliseconds since the epoch; null when it does not. */
  expiresAt: number | null;
  /** Armed only while the store runs; `release` clears both. */
  readonly timers: { refresh: Timer | null; validation: Timer | null };
  /** The session's one refresh in flight, which every 401 of the page waits for. */
  renewal: Promise<string | null> | null;
}

/**
 * Where the session stands. Every timer and the refresh in flight belong to the
 * signed-in value they were started for, and `release` is the one way out of it: a
 * request that outlives its session finds another value current and writes nothing.
 */
type Session = { kind: "out" } | SignedIn;

const OUT: Session = Object.freeze({ kind: "out" });

function clearTimers(own: SignedIn): void {
  if (own.timers.refresh !== null) clearTimeout(own.timers.refresh);
  if (own.timers.validation !== null) clearTimeout(own.timers.validation);
  own.timers.refresh = null;
  own.timers.validation = null;
}

export function createSessionApi(setAuth: (state: AuthState) => void, options: SessionApiOptions = {}): SessionApi {
  const setNotice = options.setNotice ?? (() => {});
  const onSessionEnded = options.onSessionEnded ?? (() => {});
  const setRestoring = options.setRestoring ?? (() => {});
  const helix = createHelixClient();

  let session: Session = OUT;
  // Whether the store is mounted: a session's timers run only while it is (`start`).
  let running = false;

  /** The one way out of a session: it stops being current, and its timers are cleared. */
  function release(): void {
    const old = session;
    session = OUT;
    if (old.kind === "in") clearTimers(old);
  }

  /** (Re)arms the refresh: by default ahead of the token's expiry, else after `delayMs`. */
  function armRefresh(own: SignedIn, delayMs: number | null = refreshDelayMs(own.expiresAt)): void {
    if (own.timers.refresh !== null) clearTimeout(own.timers.refresh);
    own.timers.refresh = null;
    if (!running || session !== own || delayMs === null) return;
    const token = own.token;
    own.timers.refresh = setTimeout(
      () => {
        own.timers.refresh = null;
        if (session === own) void renew(token);
      },
      Math.min(delayMs, MAX_TIMER_MS),
    );
  }

  function armValidation(own: SignedIn): void {
    if (own.timers.validation !== null) clearTimeout(own.timers.validation);
    own.timers.validation = null;
    if (!running || session !== own) return;
    own.timers.validation = setTimeout(() => {
      own.timers.validation = null;
      if (session === own) void validateHourly(own);
    }, VALIDATION_INTERVAL_MS);
  }

  function enterSession(token: string, user: TwitchUser, expiresAt: number | null): void {
    release();
    const own: SignedIn = { kind: "in", token, user, expiresAt, timers: { refresh: null, validation: null }, renewal: null };
    session = own;
    setAuth(signedIn(token, user));
    setNotice(null);
    armRefresh(own);
    armValidation(own);
  }

  function leaveSession(notice: string | null): void {
    release();
    onSessionEnded();
    setAuth(SIGNED_OUT);
    setNotice(notice);
  }

  /** Twitch will not renew the sign-in: sign out cleanly and say why. */
  function expireSession(): void {
    console.warn("Sign-in expired");
    removeBothTokens();
    leaveSession(SIGN_IN_EXPIRED);
  }

  async function refreshSession(own: SignedIn): Promise<string | null> {
    const refreshToken = tokenStore.get(REFRESH_TOKEN_KEY);
    if (!refreshToken) {
      expireSession();
      return null;
    }
    console.log("Refreshing access token");
    const outcome = await requestRefresh(refreshToken, () => session === own);
    if (session !== own) return null;
    switch (outcome.kind) {
      case "refused":
        expireSession();
        return null;
      case "failed":
        // The old token may still work for a while; try again soon either way.
        armRefresh(own, REFRESH_RETRY_MS);
        return null;
      case "renewed":
        own.token = outcome.accessToken;
        own.expiresAt = outcome.expiresAt;
        setAuth(signedIn(own.token, own.user));
        armRefresh(own);
        return own.token;
    }
  }

  /** One refresh at a time for the whole page; a token already replaced is not refreshed again. */
  function renew(refused: string): Promise<string | null> {
    const own = session;
    if (own.kind === "out") return Promise.resolve(null);
    if (refused !== own.token) return Promise.resolve(own.token);
    own.renewal ??= refreshSession(own).finally(() => {
      own.renewal = null;
    });
    return own.renewal;
  }

  async function validateHourly(own: SignedIn): Promise<void> {
    const token = own.token;
    const result = await validateAtOAuthHost(token);
    if (session !== own) return;
    armValidation(own);
    // A refresh that finished meanwhile has made this answer old news.
    if (own.token !== token) return;
    if (result.kind === "valid") {
      own.expiresAt = result.expiresAt;
      armRefresh(own);
    } else if (result.kind === "failed") {
      console.warn("Token validation failed:", result.error);
    } else {
      await renew(token);
    }
  }

  async function validateAccessToken(accessToken: string): Promise<boolean> {
    const check = await checkToken(helix, accessToken);
    switch (check.kind) {
      case "valid":
        tokenStore.set(ACCESS_TOKEN_KEY, accessToken);
        enterSession(accessToken, check.user, check.expiresAt);
        return true;
      case "expired":
        // A plain 401 leaves everything as it is: restore goes on to refresh.
        return false;
      case "refused":
      case "failed":
        console.error("Auth error:", check.error);
        // A sign-in that finished while this request was out may have stored a newer
        // token; the verdict is about this token only, so that one stays.
        if (check.kind === "refused" && tokenStore.get(ACCESS_TOKEN_KEY) === accessToken) tokenStore.remove(ACCESS_TOKEN_KEY);
        leaveSession(null);
        return false;
    }
  }

  async function refreshAccessToken(refreshToken: string): Promise<boolean> {
    const outcome = await requestRefresh(refreshToken, () => true);
    if (outcome.kind === "refused") setNotice(SIGN_IN_EXPIRED);
    if (outcome.kind !== "renewed") return false;
    return validateAccessToken(outcome.accessToken);
  }

  async function restoreSession(): Promise<void> {
    // Both are read before any request: validation may remove the access token.
    const accessToken = tokenStore.get(ACCESS_TOKEN_KEY);
    const refreshToken = tokenStore.get(REFRESH_TOKEN_KEY);
    if (!accessToken) return;
    setRestoring(true);
    try {
      if (await validateAccessToken(accessToken)) return;
      if (!refreshToken) return;
      console.log("Access token expired, attempting refresh...");
      await refreshAccessToken(refreshToken);
    } finally {
      setRestoring(false);
    }
  }

  function logout(): void {
    const token = session.kind === "in" ? session.token : tokenStore.get(ACCESS_TOKEN_KEY);
    removeBothTokens();
    leaveSession(null);
    // Revoked after the sign-out, not before it: Twitch being slow or out of reach
    // must not keep the user signed in here, and the tokens are already gone from
    // the store if the program closes meanwhile.
    if (token) void revokeAccessToken(token);
  }

  function start(): () => void {
    running = true;
    if (session.kind === "in") {
      armRefresh(session);
      armValidation(session);
    }
    return () => {
      running = false;
      if (session.kind === "in") clearTimers(session);
    };
  }

  const tokenSource: HelixTokenSource = {
    current: () => (session.kind === "in" ? session.token : null),
    renew,
  };

  return { restoreSession, validateAccessToken, refreshAccessToken, logout, tokenSource, start };
}
