// Turns the shell's per-process traffic samples into download and upload rates.
import { useEffect, useRef, useState } from "react";
import { repeatWhileShown } from "../lib/pageVisibility";
import { invokeCommand } from "../shell/bridge";

/** The header indicator's poll period; one external sampler run per poll. */
export const NETWORK_POLL_INTERVAL_MS = 2000;

export const NETWORK_STATS_COMMAND = "get_all_network_stats";

/** One sampled row as the shell reports it. */
export interface NetworkStats {
  process_name: string;
  bytes_in: number;
  bytes_out: number;
}

export interface NetworkRates {
  downloadRate: number;
  uploadRate: number;
  totalDownload: number;
  totalUpload: number;
}

interface Sample {
  bytesIn: number;
  bytesOut: number;
  timestamp: number;
}

const ZERO: NetworkRates = { downloadRate: 0, uploadRate: 0, totalDownload: 0, totalUpload: 0 };

function countOf(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

/** Sums the rows of one answer; an answer that is not a list is a failed sample. */
export function sumSample(answer: unknown): { bytesIn: number; bytesOut: number } {
  if (!Array.isArray(answer)) throw new Error("Unexpected network stats answer");
  let bytesIn = 0;
  let bytesOut = 0;
  for (const row of answer as Partial<NetworkStats>[]) {
    bytesIn += countOf(row?.bytes_in);
    bytesOut += countOf(row?.bytes_out);
  }
  return { bytesIn, bytesOut };
}

/**
 * Works out the next displayed figures from the previous sample and a new one.
 * Returns null when nothing on screen should change.
 */
export function nextRates(current: NetworkRates, previous: Sample | null, sample: Sample): NetworkRates | null {
  if (!previous) return null;
  const seconds = (sample.timestamp - previous.timestamp) / 1000;
  // Two samples taken in the same millisecond (or across a clock step backwards)
  // give no usable interval: the rates stay as they were, only the totals move.
  if (seconds <= 0) {
    return { ...current, totalDownload: sample.bytesIn, totalUpload: sample.bytesOut };
  }
  return {
    // A sampled process that ends shrinks the sums; a rate never goes below zero.
    downloadRate: Math.max(0, (sample.bytesIn - previous.bytesIn) / seconds),
    uploadRate: Math.max(0, (sample.bytesOut - previous.bytesOut) / seconds),
    totalDownload: sample.bytesIn,
    totalUpload: sample.bytesOut,
  };
}

/** Logged when polls succeed again after failing. */
export const NETWORK_STATS_RECOVERED = "Network stats available again";

function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function useNetworkStats(intervalMs: number = NETWORK_POLL_INTERVAL_MS): NetworkRates {
  const [rates, setRates] = useState<NetworkRates>(ZERO);
  // The previous sample is bookkeeping, not display: keeping it in a ref means a
  // priming sample does not redraw anything, and it survives an interval change.
  const previous = useRef<Sample | null>(null);
  const latestRates = useRef<NetworkRates>(ZERO);
  // The text of the failure the polls are in, or null while they work. A shell
  // without a traffic source fails every two seconds for the whole run; logging
  // only the first failure and each change of state keeps the console readable.
  const failing = useRef<string | null>(null);

  useEffect(() => {
    const poll = async () => {
      let sample: Sample;
      try {
        const answer = await invokeCommand(NETWORK_STATS_COMMAND);
        const sums = sumSample(answer);
        sample = { ...sums, timestamp: Date.now() };
      } catch (error) {
        const text = failureText(error);
        if (failing.current !== text) console.error("Failed to get network stats:", error);
        failing.current = text;
        return;
      }
      if (failing.current !== null) {
        console.log(NETWORK_STATS_RECOVERED);
        failing.current = null;
      }
      const next = nextRates(latestRates.current, previous.current, sample);
      previous.current = sample;
      if (next) {
        latestRates.current = next;
        setRates(next);
      }
    };

    // A hidden page draws no rate; back on view, the first sample starts the rate
    // afresh rather than averaging over the time away.
    return repeatWhileShown(() => void poll(), intervalMs, {
      onPause: () => {
        previous.current = null;
      },
    });
  }, [intervalMs]);

  return rates;
}
