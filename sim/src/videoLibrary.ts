// The simulated players' video: H.264 test pictures per rendition, encoded with
// ffmpeg (libx264, AAC) once per machine into a cache outside the repository, cut
// into an init segment and two-second fragmented-MP4 segments, and kept in memory
// while the simulator runs. Run this file to fill the cache ahead of a test run:
//
//   npm run sim:video [-- --cache DIR]

import { spawn, spawnSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { existsSync } from "node:fs";
import { mkdir, readFile, rename, rm, writeFile } from "node:fs/promises";
import { homedir, setPriority, userInfo } from "node:os";
import { join } from "node:path";
import { AUDIO_KBPS, CLIP_SECONDS, RENDITIONS, SEGMENT_SECONDS, SEGMENTS_PER_CLIP, type Rendition } from "./renditions";

export type EncodedRendition = Rendition & {
  /** The RFC 6381 codecs text of what was encoded ("avc1.64002a,mp4a.40.2"), for MediaSource. */
  codecs: string;
  init: Buffer;
  segments: Buffer[];
  /** Measured over the clip, kilobits per second. */
  measuredKbps: number;
};

export type VideoLibrary = {
  dir: string;
  renditions: Map<string, EncodedRendition>;
};

/** Raise when the encoding changes in a way the key below cannot see. */
const FORMAT_VERSION = 1;

/**
 * Where the encoded clips live unless told otherwise. The home folder comes from the
 * password database, not from HOME: test sessions point HOME and the XDG folders at
 * a fresh temporary folder and would otherwise encode everything again every run.
 */
export function defaultVideoCacheRoot(): string {
  const fromEnv = process.env.PANELORA_SIM_VIDEO_CACHE;
  if (fromEnv) return fromEnv;
  let home: string;
  try {
    home = userInfo().homedir;
  } catch {
    home = homedir();
  }
  return join(home, ".cache", "panelora-sim", "video");
}

function ffmpegVersion(): string {
  const run = spawnSync("ffmpeg", ["-hide_banner", "-version"], { encoding: "utf8" });
  if (run.error || run.status !== 0) {
    throw new Error("ffmpeg is missing: the simulator's video players need it (Debian package ffmpeg; scripts/install-deps.sh)");
  }
  return run.stdout.split("\n")[0] ?? "";
}

/** ffmpeg's arguments for one rendition, written into `dir`. */
function encodeArgs(r: Rendition, dir: string): string[] {
  const keyInterval = r.framerate * SEGMENT_SECONDS;
  const videoKbps = r.kbps - AUDIO_KBPS;
  const label = `${r.name}`.replace(/[():]/g, "");
  // A moving test picture with the rendition written on it, and a short quiet beep
  // once a second, so a viewer can tell renditions apart and hear sound and picture
  // stay together across loops.
  const picture =
    `testsrc2=size=${r.width}x${r.height}:rate=${r.framerate}:duration=${CLIP_SECONDS},` +
    `drawtext=text='${label}':fontsize=${Math.max(12, Math.round(r.height / 9))}:fontcolor=white:` +
    `box=1:boxcolor=black@0.6:boxborderw=${Math.max(2, Math.round(r.height / 60))}:x=(w-text_w)/2:y=h-text_h*2`;
  const sound = `aevalsrc=0.08*sin(2*PI*660*t)*lt(mod(t\\,1)\\,0.08):s=48000:d=${CLIP_SECONDS}`;
  return [
    "-hide_banner",
    "-loglevel",
    "error",
    "-nostdin",
    "-y",
    "-f",
    "lavfi",
    "-i",
    picture,
    "-f",
    "lavfi",
    "-i",
    sound,
    "-map",
    "0:v",
    "-map",
    "1:a",
    "-c:v",
    "libx264",
    "-preset",
    "veryfast",
    "-profile:v",
    r.profile,
    "-pix_fmt",
    "yuv420p",
    // Constant bit rate with a key frame at every segment start, as Twitch's ingest asks.
    "-b:v",
    `${videoKbps}k`,
    "-maxrate",
    `${videoKbps}k`,
    "-bufsize",
    `${videoKbps}k`,
    "-g",
    String(keyInterval),
    "-keyint_min",
    String(keyInterval),
    "-sc_threshold",
    "0",
    "-c:a",
    "aac",
    "-b:a",
    `${AUDIO_KBPS}k`,
    "-ac",
    "2",
    "-ar",
    "48000",
    "-f",
    "hls",
    "-hls_time",
    String(SEGMENT_SECONDS),
    "-hls_playlist_type",
    "vod",
    "-hls_segment_type",
    "fmp4",
    "-hls_fmp4_init_filename",
    "init.mp4",
    "-hls_segment_filename",
    join(dir, "seg%d.m4s"),
    join(dir, "index.m3u8"),
  ];
}

function cacheKey(version: string): string {
  const recipe = JSON.stringify({
    FORMAT_VERSION,
    version,
    RENDITIONS,
    CLIP_SECONDS,
    SEGMENT_SECONDS,
    args: RENDITIONS.map((r) => encodeArgs(r, "DIR")),
  });
  return createHash("sha256").update(recipe).digest("hex").slice(0, 16);
}

function runFfmpeg(args: string[]): Promise<void> {
  return new Promise((resolve, reject) => {
    const child = spawn("ffmpeg", args, { stdio: ["ignore", "ignore", "pipe"] });
    // Encoding runs beside tests and other work on a small machine; it may wait.
    if (child.pid !== undefined) {
      try {
        setPriority(child.pid, 10);
      } catch {
        /* not allowed here: run at normal priority */
      }
    }
    let errors = "";
    child.stderr.on("data", (chunk: Buffer) => {
      if (errors.length < 4000) errors += chunk.toString();
    });
    child.on("error", reject);
    child.on("close", (code) => (code === 0 ? resolve() : reject(new Error(`ffmpeg failed (${code}): ${errors.trim()}`))));
  });
}

/**
 * The codecs text of an init segment, read from its avcC box (profile, constraint
 * flags and level, as RFC 6381 writes them). Media source buffers want the true one.
 */
export function codecsOf(init: Buffer): string {
  const at = init.indexOf("avcC");
  if (at < 0 || at + 8 > init.length) throw new Error("init segment has no avcC box");
  const hex = (n: number) => n.toString(16).padStart(2, "0");
  return `avc1.${hex(init[at + 5]!)}${hex(init[at + 6]!)}${hex(init[at + 7]!)},mp4a.40.2`;
}

async function load(dir: string): Promise<VideoLibrary> {
  const renditions = new Map<string, EncodedRendition>();
  for (const r of RENDITIONS) {
    const groupDir = join(dir, r.group);
    const init = await readFile(join(groupDir, "init.mp4"));
    const segments: Buffer[] = [];
    for (let i = 0; i < SEGMENTS_PER_CLIP; i++) segments.push(await readFile(join(groupDir, `seg${i}.m4s`)));
    const bytes = segments.reduce((sum, s) => sum + s.length, 0);
    renditions.set(r.group, {
      ...r,
      codecs: codecsOf(init),
      init,
      segments,
      measuredKbps: Math.round((bytes * 8) / CLIP_SECONDS / 1000),
    });
  }
  return { dir, renditions };
}

const pending = new Map<string, Promise<VideoLibrary>>();

/**
 * The encoded clips, encoding them first when this machine has none yet (about a
 * minute of two cores). Several simulators may race to fill the cache: each encodes
 * into a folder of its own and the first to finish moves it into place.
 */
export function ensureVideoLibrary(
  root = defaultVideoCacheRoot(),
  log: (line: string) => void = () => {},
): Promise<VideoLibrary> {
  const running = pending.get(root);
  if (running) return running;
  const work = (async () => {
    const dir = join(root, cacheKey(ffmpegVersion()));
    if (existsSync(join(dir, "done"))) return load(dir);
    await mkdir(root, { recursive: true });
    const scratch = join(root, `.encoding-${process.pid}-${randomBytes(4).toString("hex")}`);
    try {
      for (const r of RENDITIONS) {
        log(`encoding ${r.name} (${r.width}x${r.height}, ${r.framerate} fps)`);
        await mkdir(join(scratch, r.group), { recursive: true });
        await runFfmpeg(encodeArgs(r, join(scratch, r.group)));
      }
      await writeFile(join(scratch, "done"), new Date().toISOString());
      try {
        await rename(scratch, dir);
      } catch (err) {
        // Another simulator got there first; its clips are as good as ours.
        if (!existsSync(join(dir, "done"))) throw err;
      }
    } finally {
      await rm(scratch, { recursive: true, force: true });
    }
    return load(dir);
  })();
  pending.set(root, work);
  work.catch(() => pending.delete(root));
  return work;
}

async function main(): Promise<void> {
  const at = process.argv.indexOf("--cache");
  const root = at >= 0 ? process.argv[at + 1] : undefined;
  const started = Date.now();
  const library = await ensureVideoLibrary(root ?? defaultVideoCacheRoot(), (line) => console.log(`sim video: ${line}`));
  const sizes = [...library.renditions.values()].map((r) => `${r.group} ${r.measuredKbps} kbit/s`).join(", ");
  console.log(`sim video: ready in ${((Date.now() - started) / 1000).toFixed(1)} s at ${library.dir} (${sizes})`);
}

if (process.argv[1] && /videoLibrary\.ts$/.test(process.argv[1])) {
  main().catch((err: unknown) => {
    console.error(err instanceof Error ? err.message : String(err));
    process.exit(1);
  });
}
