// Writes to the native token store that are retried until they arrive.
//
// A refreshed refresh token that never reaches the keyring signs the user out at the
// next start, so a failed write is not just logged: it is tried again, later and
// later, for as long as the page runs. Writes go out one at a time, in the order they
// were made; a write that a newer one for the same key has replaced is dropped rather
// than retried, so the store never goes back to an older value. After a few failures
// in a row the user is told (`noticeShown`), once per run of failures.

export type TokenWrite = { command: string; key: string; args: Record<string, unknown> };

/** The first retry waits this long; each further one twice as long as the last. */
export const TOKEN_RETRY_FIRST_MS = 1000;
/** No retry waits longer: a keyring that comes back is used within a minute. */
export const TOKEN_RETRY_MAX_MS = 60_000;
/**
 * Failed attempts in a row before the user is told: about 15 s of retries, so a
 * keyring that restarts or a bus that hiccups does not alarm anyone.
 */
export const TOKEN_FAILURES_BEFORE_NOTICE = 5;

export const LOG_WRITE_FAILED = "Token store write failed; retrying:";
export const LOG_WRITE_RECOVERED = "Token store write succeeded after retrying";

export interface TokenWriter {
  write(write: TokenWrite): void;
  /** Resolves once every write made so far has been tried: stored, or failed and waiting for its retry. */
  settled(): Promise<void>;
  /** Whether the user should be told that writes are failing. */
  noticeShown(): boolean;
  /** The user has read the notice; it stays away until writes fail anew after a success. */
  dismissNotice(): void;
  /** Stops retrying and drops what is waiting; the timer goes with it. */
  stop(): void;
}

export interface TokenWriterOptions {
  send: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  /** Called whenever `noticeShown()` changes. */
  onNoticeChange?: () => void;
  setTimer?: (run: () => void, ms: number) => ReturnType<typeof setTimeout>;
  clearTimer?: (timer: ReturnType<typeof setTimeout>) => void;
}

export function retryDelay(failures: number): number {
  return Math.min(TOKEN_RETRY_MAX_MS, TOKEN_RETRY_FIRST_MS * 2 ** Math.max(0, failures - 1));
}

export function createTokenWriter({
  send,
  onNoticeChange = () => {},
  setTimer = (run, ms) => setTimeout(run, ms),
  clearTimer = (timer) => clearTimeout(timer),
}: TokenWriterOptions): TokenWriter {
  const queue: TokenWrite[] = [];
  let inFlight: TokenWrite | null = null;
  let retryTimer: ReturnType<typeof setTimeout> | null = null;
  /** Failed attempts since the last success. */
  let failures = 0;
  /** Whether this run of failures has reached the user already (shown or dismissed). */
  let told = false;
  let notice = false;
  let stopped = false;
  let waiters: Array<() => void> = [];

  const setNotice = (shown: boolean) => {
    if (notice === shown) return;
    notice = shown;
    onNoticeChange();
  };

  const wakeWaiters = () => {
    if (inFlight !== null || (queue.length > 0 && retryTimer === null && !stopped)) return;
    const waiting = waiters;
    waiters = [];
    for (const wake of waiting) wake();
  };

  const pump = () => {
    if (stopped || inFlight !== null || retryTimer !== null || queue.length === 0) return wakeWaiters();
    const write = queue.shift()!;
    inFlight = write;
    send(write.command, write.args).then(
      () => {
        if (stopped) return;
        inFlight = null;
        if (failures > 0) console.info(LOG_WRITE_RECOVERED);
        failures = 0;
        told = false;
        setNotice(false);
        pump();
      },
      (error: unknown) => {
        if (stopped) return;
        inFlight = null;
        // The text names the key only: a token never reaches the console.
        if (failures === 0) console.error(LOG_WRITE_FAILED, write.key, String(error));
        failures += 1;
        if (failures >= TOKEN_FAILURES_BEFORE_NOTICE && !told) {
          told = true;
          setNotice(true);
        }
        // A newer write for the key says what the store should hold now.
        if (!queue.some((queued) => queued.key === write.key)) queue.unshift(write);
        retryTimer = setTimer(() => {
          retryTimer = null;
          pump();
        }, retryDelay(failures));
        wakeWaiters();
      },
    );
  };

  return {
    write(write) {
      if (stopped) return;
      // Not yet sent and already out of date: only the newest value for a key goes out.
      const older = queue.findIndex((queued) => queued.key === write.key);
      if (older >= 0) queue.splice(older, 1);
      queue.push(write);
      // A write waiting for its retry goes out with the next attempt, not before it.
      pump();
    },
    settled() {
      return new Promise<void>((resolve) => {
        waiters.push(resolve);
        wakeWaiters();
      });
    },
    noticeShown: () => notice,
    dismissNotice() {
      setNotice(false);
    },
    stop() {
      stopped = true;
      if (retryTimer !== null) clearTimer(retryTimer);
      retryTimer = null;
      queue.length = 0;
      inFlight = null;
      setNotice(false);
      wakeWaiters();
    },
  };
}
