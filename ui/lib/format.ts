// Formatters for stream statistics, shared by the tiles, the chat header and the
// followed sidebar so every view writes the same number the same way.

const THOUSAND = 1_000;
const MILLION = 1_000_000;
const HOUR_MS = 3_600_000;
const MINUTE_MS = 60_000;

/**
 * Writes `value / unit` with one decimal. The quotient is the double that the
 * division yields, rounded to the nearest tenth with an exact half rounding up,
 * which is what toFixed(1) does: 1,250 gives 1.3K (1.25 is exact in binary), while
 * 1,150 gives 1.1K, since the double nearest 1.15 lies just below it.
 */
function tenths(value: number, unit: number, suffix: string): string {
  return `${(value / unit).toFixed(1)}${suffix}`;
}

/** Viewer and follower counts: "999", "1.3K", "1000.0K", "2.3M". There is no carry between units. */
export function formatCount(n: number): string {
  if (!Number.isFinite(n) || n < 0) return "0";
  const whole = Math.floor(n);
  if (whole >= MILLION) return tenths(whole, MILLION, "M");
  if (whole >= THOUSAND) return tenths(whole, THOUSAND, "K");
  return String(whole);
}

function pad2(value: number): string {
  return String(value).padStart(2, "0");
}

/**
 * Hours and minutes since `startIso`, "HH:MM", hours uncapped. A start time in the
 * future (the local clock running behind the service's) or an unreadable one
 * shows "00:00" rather than a negative or NaN figure.
 */
export function formatUptime(startIso: string, now: number = Date.now()): string {
  const start = Date.parse(startIso);
  const elapsed = Number.isNaN(start) ? 0 : Math.max(0, now - start);
  const hours = Math.floor(elapsed / HOUR_MS);
  const minutes = Math.floor((elapsed % HOUR_MS) / MINUTE_MS);
  return `${pad2(hours)}:${pad2(minutes)}`;
}
