// The session's requests and timers: validating a token, refreshing it, restoring a
// stored sign-in, keeping the token fresh while the page runs, and logging out. The
// store (AuthProvider) only wires these to React.
import { createHelixClient, type HelixTokenSource } from "../lib/helix";
import { finiteNumber, firstHelixRecord, isObject, nonEmptyString, readJson, stringOr } from "../lib/json";
import { rateLimitWaitMs, sleep } from "../lib/rateLimit";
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

/** The OAuth host answers 429 at most this many times in a row before we give up for now. */
export const OAUTH_RATE_LIMIT_RETRIES = 3;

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
}

/**
 * Only Twitch's own verdict on a token may delete it. A network failure, a server
 * error or a rate limit says nothing about the token, and deleting it then would
 * sign the user out for good because of an offline start or an outage.
 */
function isVerdictOnToken(status: number): boolean {
  return status >= 400 && status < 500 && status !== 408 && status !== 429;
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

/** A lifetime in seconds; null when the answer gives none (a token that does not expire). */
function secondsOf(value: unknown): number | null {
  const seconds = finiteNumber(value);
  return seconds !== null && seconds >= 0 ? seconds : null;
}

/** What the OAuth host said about a token. */
type Validation =
  | { kind: "valid"; expiresIn: number | null }
  /** 401: the token is no longer good; a refresh may bring a new one. */
  | { kind: "expired" }
  /** A verdict other than 401: the token is not one this program can use. */
  | { kind: "refused"; error: Error }
  /** No verdict: an outage, the network, an unreadable answer. */
  | { kind: "failed"; error: unknown };

type RefreshOutcome =
  { kind: "renewed"; accessToken: string; expiresIn: number | null } | { kind: "refused" } | { kind: "failed" };

const validationHeaders = (token: string) => ({ Authorization: `OAuth ${token}` });

/**
 * GET /oauth2/validate, waiting out rate limits. The answer must name this
 * program's client: a token issued to another application is refused.
 */
async function validateAtOAuthHost(token: string): Promise<Validation> {
  try {
    for (let attempt = 1; ; attempt++) {
      const response = await fetch(`${oauthUrl}/oauth2/validate`, { headers: validationHeaders(token) });
      if (response.status === 401) return { kind: "expired" };
      if (response.status === 429 && attempt <= OAUTH_RATE_LIMIT_RETRIES) {
        await sleep(rateLimitWaitMs(response, attempt));
        continue;
      }
      if (!response.ok) {
        const error = new Error("Failed to validate token");
        return isVerdictOnToken(response.status) ? { kind: "refused", error } : { kind: "failed", error };
      }
      const body = await readJson(response);
      if (!isObject(body) || body.client_id !== twitchClientId) {
        return { kind: "refused", error: new Error("Token was issued to another application") };
      }
      return { kind: "valid", expiresIn: secondsOf(body.expires_in) };
    }
  } catch (error) {
    return { kind: "failed", error };
  }
}

/**
 * POST /oauth2/token with the refresh grant, waiting out rate limits. New tokens are
 * stored, and a refusal removes both, only while `stillWanted()` holds: a logout
 * during the request must not bring the tokens back.
 */
async function requestRefresh(refreshToken: string, stillWanted: () => boolean): Promise<RefreshOutcome> {
  let response: Response;
  try {
    for (let attempt = 1; ; attempt++) {
      response = await postOAuthForm("/oauth2/token", [
        ["client_id", twitchClientId],
        ["grant_type", "refresh_token"],
        ["refresh_token", refreshToken],
      ]);
      if (response.status !== 429 || attempt > OAUTH_RATE_LIMIT_RETRIES) break;
      await sleep(rateLimitWaitMs(response, attempt));
    }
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
  return { kind: "renewed", accessToken, expiresIn: secondsOf(tokens.expires_in) };
}

export function createSessionApi(setAuth: (state: AuthState) => void, options: SessionApiOptions = {}): SessionApi {
  const setNotice = options.setNotice ?? (() => {});
  const onSessionEnded = options.onSessionEnded ?? (() => {});
  // The session's own user lookup: the token under judgement is sent as it is, and
  // its 401 is the answer rather than a reason to renew it.
  const helix = createHelixClient();

  // The signed-in session as this module last wrote it, with the token's expiry.
  let session: { token: string; user: TwitchUser; expiresAt: number | null } | null = null;
  // Counts sign-ins and sign-outs, so that a request that outlives its session
  // cannot write into the next one.
  let epoch = 0;
  let running = false;
  let refreshTimer: ReturnType<typeof setTimeout> | null = null;
  let validationTimer: ReturnType<typeof setTimeout> | null = null;
  let renewal: Promise<string | null> | null = null;

  function clearTimers(): void {
    if (refreshTimer !== null) clearTimeout(refreshTimer);
    if (validationTimer !== null) clearTimeout(validationTimer);
    refreshTimer = null;
    validationTimer = null;
  }

  function scheduleRefresh(delayMs?: number): void {
    if (refreshTimer !== null) clearTimeout(refreshTimer);
    refreshTimer = null;
    if (!running || !session) return;
    let delay = delayMs;
    if (delay === undefined) {
      if (session.expiresAt === null) return;
      const remaining = session.expiresAt - Date.now();
      delay = Math.max(0, remaining - Math.min(REFRESH_AHEAD_MAX_MS, remaining * REFRESH_AHEAD_SHARE));
    }
    const token = session.token;
    refreshTimer = setTimeout(
      () => {
        refreshTimer = null;
        void renew(token);
      },
      Math.min(delay, MAX_TIMER_MS),
    );
  }

  function scheduleValidation(): void {
    if (validationTimer !== null) clearTimeout(validationTimer);
    validationTimer = null;
    if (!running || !session) return;
    validationTimer = setTimeout(() => {
      validationTimer = null;
      void validateHourly();
    }, VALIDATION_INTERVAL_MS);
  }

  function enterSession(token: string, user: TwitchUser, expiresIn: number | null): void {
    epoch += 1;
    session = { token, user, expiresAt: expiresIn === null ? null : Date.now() + expiresIn * 1000 };
    setAuth(signedIn(token, user));
    setNotice(null);
    scheduleRefresh();
    scheduleValidation();
  }

  function leaveSession(notice: string | null): void {
    epoch += 1;
    session = null;
    clearTimers();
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

  async function refreshSession(): Promise<string | null> {
    const own = epoch;
    const user = session!.user;
    const refreshToken = tokenStore.get(REFRESH_TOKEN_KEY);
    if (!refreshToken) {
      expireSession();
      return null;
    }
    console.log("Refreshing access token");
    const outcome = await requestRefresh(refreshToken, () => own === epoch);
    if (own !== epoch || !session) return null;
    if (outcome.kind === "refused") {
      expireSession();
      return null;
    }
    if (outcome.kind === "failed") {
      // The old token may still work for a while; try again soon either way.
      scheduleRefresh(REFRESH_RETRY_MS);
      return null;
    }
    const { accessToken, expiresIn } = outcome;
    session = { token: accessToken, user, expiresAt: expiresIn === null ? null : Date.now() + expiresIn * 1000 };
    setAuth(signedIn(accessToken, user));
    scheduleRefresh();
    return accessToken;
  }

  /** One refresh at a time for the whole page; a token already replaced is not refreshed again. */
  function renew(refused: string): Promise<string | null> {
    if (!session) return Promise.resolve(null);
    if (refused !== session.token) return Promise.resolve(session.token);
    renewal ??= refreshSession().finally(() => {
      renewal = null;
    });
    return renewal;
  }

  async function validateHourly(): Promise<void> {
    if (!session) return;
    const own = epoch;
    const token = session.token;
    const result = await validateAtOAuthHost(token);
    if (own !== epoch || !session) return;
    scheduleValidation();
    // A refresh that finished meanwhile has made this answer old news.
    if (session.token !== token) return;
    if (result.kind === "valid") {
      session.expiresAt = result.expiresIn === null ? null : Date.now() + result.expiresIn * 1000;
      scheduleRefresh();
    } else if (result.kind === "failed") {
      console.warn("Token validation failed:", result.error);
    } else {
      await renew(token);
    }
  }

  async function validateAccessToken(accessToken: string): Promise<boolean> {
    let tokenRejected = false;
    try {
      const validation = await validateAtOAuthHost(accessToken);
      // A plain 401 leaves everything as it is: restore goes on to refresh.
      if (validation.kind === "expired") return false;
      if (validation.kind !== "valid") {
        tokenRejected = validation.kind === "refused";
        throw validation.error;
      }
      const response = await helix("/helix/users", { token: accessToken, renew: false });
      if (response.status === 401) return false;
      if (!response.ok) {
        tokenRejected = isVerdictOnToken(response.status);
        throw new Error("Failed to fetch user info");
      }
      const user = firstUser(await readJson(response));
      if (!user) {
        // Twitch accepted the token but named no user: a session without a user
        // would break every view that reads the user's id.
        tokenRejected = true;
        throw new Error("No user in the user info response");
      }
      tokenStore.set(ACCESS_TOKEN_KEY, accessToken);
      enterSession(accessToken, user, validation.expiresIn);
      return true;
    } catch (error) {
      console.error("Auth error:", error);
      // A sign-in that finished while this request was out may have stored a newer
      // token; the verdict is about this token only, so that one stays.
      if (tokenRejected && tokenStore.get(ACCESS_TOKEN_KEY) === accessToken) tokenStore.remove(ACCESS_TOKEN_KEY);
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
    if (await validateAccessToken(accessToken)) return;
    if (!refreshToken) return;
    console.log("Access token expired, attempting refresh...");
    await refreshAccessToken(refreshToken);
  }

  function logout(): void {
    removeBothTokens();
    leaveSession(null);
  }

  function start(): () => void {
    running = true;
    scheduleRefresh();
    scheduleValidation();
    return () => {
      running = false;
      clearTimers();
    };
  }

  const tokenSource: HelixTokenSource = {
    current: () => session?.token ?? null,
    renew,
  };

  return { restoreSession, validateAccessToken, refreshAccessToken, logout, tokenSource, start };
}
