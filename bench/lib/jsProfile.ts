// WebKit's own sampling profiler, read back. With JSC_exposeProfilersOnGlobalObject=1
// the page may call __enableSamplingProfiler() and __dumpAndClearSamplingProfilerSamples();
// the web process then writes the samples as JSON to a file of its temporary folder
// and says where on standard error. This turns one such file into the functions that
// were running most (self time, the sampled stack's top) with where they are in the
// page's code, which is minified: the engine gives the place being run (not the
// function's start), and an excerpt of the code there says what it is.

/** The web process's line for each dump, in the order of the dumps. */
export const DUMP_LINE = /Dumped sampling profiler samples to (\S+)/g;

interface Frame {
  sourceID: number;
  name: string;
  line: number;
  column: number;
}
export interface SamplesFile {
  /** Seconds between samples. */
  interval: number;
  traces: { timestamp: number; frames: Frame[] }[];
  sources?: { sourceID: number; url?: string }[];
}

export interface HotFunction {
  /** Samples in which it was on top of the stack. */
  samples: number;
  name: string;
  /** "file:line:column" of the place being run in the page's code; the engine's own functions have none. */
  where: string | null;
  /** The page's code from that place on, where it could be read. */
  excerpt: string | null;
}

export interface ProfileSummary {
  samples: number;
  /** Time in JavaScript (and what it called in the engine), from the sampling interval. */
  seconds: number;
  top: HotFunction[];
}

/** The engine marks a frame without a place in the page's code with this line. */
const NO_LINE = 4294967295;

/**
 * The `count` functions most often on top of the stack. `codeOf` gives the text of a
 * script by its address (undefined where unknown), for the excerpts.
 */
export function summarizeSamples(
  file: SamplesFile,
  count: number,
  codeOf: (url: string) => string | undefined = () => undefined,
): ProfileSummary {
  const urls = new Map((file.sources ?? []).map((s) => [s.sourceID, s.url ?? ""]));
  const tally = new Map<string, Omit<HotFunction, "excerpt"> & { place: { url: string; line: number; column: number } | null }>();
  for (const trace of file.traces) {
    const top = trace.frames[0];
    if (!top) continue;
    const url = urls.get(top.sourceID) ?? "";
    const placed = top.line !== NO_LINE && url !== "";
    const where = placed ? `${url.split("/").pop()}:${top.line}:${top.column}` : null;
    const key = `${top.name}@${where ?? top.sourceID}`;
    let hot = tally.get(key);
    if (!hot) {
      hot = {
        samples: 0,
        name: top.name || "(anonymous)",
        where,
        place: placed ? { url, line: top.line, column: top.column } : null,
      };
      tally.set(key, hot);
    }
    hot.samples++;
  }
  // Excerpts only for the places reported: the page's code is large.
  const top = [...tally.values()]
    .sort((a, b) => b.samples - a.samples)
    .slice(0, count)
    .map(({ place, ...hot }) => ({ ...hot, excerpt: place ? excerptAt(codeOf(place.url), place.line, place.column) : null }));
  return { samples: file.traces.length, seconds: Math.round(file.traces.length * file.interval * 100) / 100, top };
}

/** 60 characters of `code` from a line and column as the engine counts them (both from 1). */
function excerptAt(code: string | undefined, line: number, column: number): string | null {
  const text = code?.split("\n")[line - 1];
  if (text === undefined) return null;
  return text.slice(column - 1, column + 59);
}
