// Whether the page is on view. A minimised window (under a window manager) makes the
// engine report the page hidden: it then draws nothing and runs no animation frames,
// while timers and the chat's socket go on. Polls whose answers are only ever drawn
// (viewer counts, the traffic rate, what each player plays) have no reader then, so
// they stop while hidden and catch up once when the page is shown again.

export interface PageVisibility {
  hidden(): boolean;
  /** Calls `listener` after each change; answers its unregister function. */
  subscribe(listener: () => void): () => void;
}

export const documentVisibility: PageVisibility = {
  hidden: () => typeof document !== "undefined" && document.visibilityState === "hidden",
  subscribe(listener) {
    if (typeof document === "undefined") return () => {};
    document.addEventListener("visibilitychange", listener);
    return () => document.removeEventListener("visibilitychange", listener);
  },
};

export interface RepeatOptions {
  visibility?: PageVisibility;
  now?: () => number;
  /** Told each time the page is hidden (the poll stops) and shown again (before any catch-up run). */
  onPause?: (paused: boolean) => void;
}

/**
 * Runs `run` at once and then every `intervalMs` while the page is shown. While it is
 * hidden nothing runs; when it is shown again, a run that fell due meanwhile happens
 * at once and the interval starts again from there. Answers the stop function.
 */
export function repeatWhileShown(run: () => void, intervalMs: number, options: RepeatOptions = {}): () => void {
  const visibility = options.visibility ?? documentVisibility;
  const now = options.now ?? Date.now;
  let timer: ReturnType<typeof setInterval> | null = null;
  let lastRun = -Infinity;
  let stopped = false;
  const tick = () => {
    lastRun = now();
    run();
  };
  const start = () => {
    if (now() - lastRun >= intervalMs) tick();
    timer = setInterval(tick, intervalMs);
  };
  const halt = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
  const unsubscribe = visibility.subscribe(() => {
    if (stopped) return;
    const hidden = visibility.hidden();
    if (hidden === (timer === null)) return;
    options.onPause?.(hidden);
    if (hidden) halt();
    else start();
  });
  if (!visibility.hidden()) start();
  else options.onPause?.(true);
  return () => {
    stopped = true;
    halt();
    unsubscribe();
  };
}
