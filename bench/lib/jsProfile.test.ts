import { describe, expect, it } from "vitest";
import { DUMP_LINE, summarizeSamples, type SamplesFile } from "./jsProfile";

const page = "http://localhost:1420/assets/index-abc.js";
const frame = (name: string, sourceID: number, line: number, column: number) => ({ name, sourceID, line, column });
const follow = frame("g", 3, 2, 7);
const engineCall = frame("scrollTo", 4294967295, 4294967295, 4294967295);

describe("summarizeSamples", () => {
  it("ranks the functions on top of the stack, placed in the page's code with an excerpt", () => {
    const file: SamplesFile = {
      interval: 0.001,
      sources: [{ sourceID: 3, url: page }],
      traces: [
        { timestamp: 1, frames: [follow, frame("caller", 3, 1, 1)] },
        { timestamp: 2, frames: [follow] },
        { timestamp: 3, frames: [follow] },
        { timestamp: 4, frames: [engineCall, follow] },
        { timestamp: 5, frames: [] },
      ],
    };
    const code = "var a=1;\nconst f=()=>{const w=e.current;return w.scrollHeight}";
    const summary = summarizeSamples(file, 5, (url) => (url === page ? code : undefined));
    expect(summary).toEqual({
      samples: 5,
      seconds: 0.01,
      top: [
        { samples: 3, name: "g", where: "index-abc.js:2:7", excerpt: "f=()=>{const w=e.current;return w.scrollHeight}" },
        { samples: 1, name: "scrollTo", where: null, excerpt: null },
      ],
    });
  });

  it("keeps a place without its excerpt when the code cannot be read, and cuts the list to the count asked", () => {
    const file: SamplesFile = {
      interval: 0.001,
      sources: [{ sourceID: 3, url: page }],
      traces: [
        { timestamp: 1, frames: [follow] },
        { timestamp: 2, frames: [engineCall] },
        { timestamp: 3, frames: [engineCall] },
      ],
    };
    expect(summarizeSamples(file, 1).top).toEqual([{ samples: 2, name: "scrollTo", where: null, excerpt: null }]);
    expect(summarizeSamples(file, 2).top[1]).toEqual({ samples: 1, name: "g", where: "index-abc.js:2:7", excerpt: null });
  });
});

describe("DUMP_LINE", () => {
  it("finds every dump's file in the web process's output, in order", () => {
    const output =
      "CONSOLE LOG x\nDumped sampling profiler samples to /tmp/-a1B\nnoise\nDumped sampling profiler samples to /tmp/-c2D\n";
    expect([...output.matchAll(DUMP_LINE)].map((m) => m[1])).toEqual(["/tmp/-a1B", "/tmp/-c2D"]);
  });
});
