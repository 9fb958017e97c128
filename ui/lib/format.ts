// Formatters for stream statistics, shared by the tiles, the chat header and the
// followed sidebar so every view writes the same number the same way.

const THOUSAND = 1_000;
const MILLION = 1_000_000;
const HOUR_MS = 3_600_000;
const MINUTE_MS = 60_000;

/**
 * Writes `value / unit` with one decimal, an exact half rounding up. The rounding
 * is done on whole tenths in integer arithmetic: dividing first and rounding the
 * binary fraction would turn 1,250 into 1.2K, since 1.25 is not exact in binary.
 */
function tenths(value: number, unit: number, suffix: string): string {
  const tenthUnit = unit / 10;
  const inTenths = Math.floor((value + tenthUnit / 2) / tenthUnit);
  return `${Math.floor(inTenths / 10)}.${inTenths % 10}${suffix}`;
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
