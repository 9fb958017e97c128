// Waiting out a rate limit. A 429 from Twitch says the request came too soon,
// nothing about the token, so the caller waits until the limit lifts and asks again;
// Helix calls and both OAuth calls of the session follow the same rules.

/** Twitch answers 429 at most this many times in a row before the caller sees it. */
export const RATE_LIMIT_RETRIES = 3;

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

/**
 * The rate limits of one request, however many times it is sent. `waitOut` is asked
 * after every answer: it resolves true once a 429 has been waited out and the request
 * may go again, and false when the answer stands (it is no 429, or the retries are
 * spent).
 */
export interface RateLimitWaiter {
  waitOut(response: Response): Promise<boolean>;
}

export function rateLimitWaiter(wait: (ms: number) => Promise<void> = sleep): RateLimitWaiter {
  let limited = 0;
  return {
    async waitOut(response) {
      if (response.status !== 429 || limited >= RATE_LIMIT_RETRIES) return false;
      limited += 1;
      await wait(rateLimitWaitMs(response, limited));
      return true;
    },
  };
}
