import { formatBytes, formatRate } from "./formatBytes";
import { NETWORK_POLL_INTERVAL_MS, useNetworkStats } from "./useNetworkStats";

function DownloadIcon() {
  return (
    <svg
      width="12"
      height="12"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d="M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4" />
      <polyline points="7 10 12 15 17 10" />
      <line x1="12" y1="15" x2="12" y2="3" />
    </svg>
  );
}

/** The header's download-rate box; the total downloaded is its tooltip. */
export function NetworkIndicator() {
  const { downloadRate, totalDownload } = useNetworkStats(NETWORK_POLL_INTERVAL_MS);
  return (
    <div
      className="flex items-center gap-1.5 rounded bg-border-grey/50 px-2 py-1 text-xs text-secondary"
      title={`Total: ${formatBytes(totalDownload)}`}
      data-testid="network-indicator"
    >
      <DownloadIcon />
      <span className="font-mono">{formatRate(downloadRate)}</span>
    </div>
  );
}
