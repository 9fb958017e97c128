// The renditions a live channel offers, as Twitch's transcoder makes them for a
// partnered 1080p60 broadcast. Names, groups, sizes and frame rates are those of
// Twitch's HLS master playlists (GROUP-ID and NAME of each EXT-X-MEDIA, RESOLUTION
// and FRAME-RATE of its EXT-X-STREAM-INF); the bit rates are the BANDWIDTH figures
// those playlists carry, rounded. docs/sim.md cites where they were read.

export type Rendition = {
  /** What `getQualities()` calls it, as the player's quality menu shows it. */
  name: string;
  /** What `setQuality()` takes and `getQuality()` answers; "chunked" is the broadcaster's own stream. */
  group: string;
  width: number;
  height: number;
  framerate: number;
  /** Whole stream (video and audio), kilobits per second. */
  kbps: number;
  /** x264 profile: Twitch passes the broadcaster's High profile through and transcodes to Main. */
  profile: "high" | "main";
};

/** The source group: Twitch passes the broadcast through under this name. */
export const SOURCE_GROUP = "chunked";
/** What the player's "Auto" entry is called in `getQualities()`, and the group `getQuality()` answers while it rules. */
export const AUTO_GROUP = "auto";

/** Audio of every rendition: AAC-LC stereo, as Twitch sends; the video gets the rest of the rendition's rate. */
export const AUDIO_KBPS = 96;

/** Highest first, as the player lists them. */
export const RENDITIONS: readonly Rendition[] = [
  { name: "1080p60 (source)", group: SOURCE_GROUP, width: 1920, height: 1080, framerate: 60, kbps: 6000, profile: "high" },
  { name: "720p60", group: "720p60", width: 1280, height: 720, framerate: 60, kbps: 3400, profile: "main" },
  { name: "720p", group: "720p30", width: 1280, height: 720, framerate: 30, kbps: 2400, profile: "main" },
  { name: "480p", group: "480p30", width: 852, height: 480, framerate: 30, kbps: 1400, profile: "main" },
  { name: "360p", group: "360p30", width: 640, height: 360, framerate: 30, kbps: 630, profile: "main" },
  { name: "160p", group: "160p30", width: 284, height: 160, framerate: 30, kbps: 230, profile: "main" },
];

/**
 * Seconds of test picture per rendition. The player loops it as a live stream, so
 * it must end where it started: 8 s holds a whole number of video frames at 30 and
 * 60 fps and of AAC frames at 48 kHz (375 of 1024 samples), so no loop leaves a gap.
 */
export const CLIP_SECONDS = 8;
/** Twitch's segments are two seconds long; every segment starts with a key frame. */
export const SEGMENT_SECONDS = 2;
export const SEGMENTS_PER_CLIP = CLIP_SECONDS / SEGMENT_SECONDS;

export function renditionByGroup(group: string): Rendition | undefined {
  return RENDITIONS.find((r) => r.group === group);
}
