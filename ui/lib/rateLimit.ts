// How long to wait after Twitch answered 429. A rate limit says the request came too
// soon, nothing about the token, so the caller waits and asks again.

/** Without a usable "Ratelimit-Reset" header, wait this long times the attempt number. */
export const RATE_LIMIT_BACKOFF_MS = 2000;

/**
 * The longest wait we accept from a header. Helix buckets refill within a minute; a
 * reset further away means the two clocks disagree, and waiting longer would only
 * stall the caller.
 */
export const RATE_LIMIT_MAX_WAIT_MS = 60_000;

/** Even a reset that has already passed gets a moment, so a retry never hammers. */
export const RATE_LIMIT_MIN_WAIT_MS = 250;

/**
 * Milliseconds until the rate limit lifts. "Ratelimit-Reset" is the Unix time, in
 * seconds, at which the bucket is full again; `attempt` counts the 429s in a row.
 */
export function rateLimitWaitMs(response: Response, attempt: number, now: number = Date.now()): number {
  const reset = Number(response.headers.get("Ratelimit-Reset") ?? "");
  if (!Number.isFinite(reset) || reset <= 0) {
    return Math.min(RATE_LIMIT_BACKOFF_MS * Math.max(1, attempt), RATE_LIMIT_MAX_WAIT_MS);
  }
  return Math.min(Math.max(reset * 1000 - now, RATE_LIMIT_MIN_WAIT_MS), RATE_LIMIT_MAX_WAIT_MS);
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
