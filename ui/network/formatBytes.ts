// Byte counts and rates for the header's traffic indicator.
//
// The unit is chosen on the unrounded value, so 1023.6 B/s reads "1024 B/s"
// rather than jumping to "1.0 KB/s"; that keeps the unit boundaries exact.

const KIB = 1024;
const MIB = 1024 * 1024;
const GIB = 1024 * 1024 * 1024;

/** A total number of bytes: whole bytes, then KB and MB with one decimal, GB with two. */
export function formatBytes(bytes: number): string {
  if (bytes < KIB) return `${bytes} B`;
  if (bytes < MIB) return `${(bytes / KIB).toFixed(1)} KB`;
  if (bytes < GIB) return `${(bytes / MIB).toFixed(1)} MB`;
  return `${(bytes / GIB).toFixed(2)} GB`;
}

/** Bytes per second: whole B/s, then KB/s and MB/s with one decimal; MB/s is the largest unit. */
export function formatRate(bytesPerSecond: number): string {
  if (bytesPerSecond < KIB) return `${Math.round(bytesPerSecond)} B/s`;
  if (bytesPerSecond < MIB) return `${(bytesPerSecond / KIB).toFixed(1)} KB/s`;
  return `${(bytesPerSecond / MIB).toFixed(1)} MB/s`;
}
