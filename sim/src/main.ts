// Command line entry: `npm run sim -- --port 17420 [--host H] [--seed N]
// [--auto-approve SECONDS] [--chat-rate PER_SECOND] [--stream-rate BYTES_PER_SECOND]
// [--players video|canvas] [--video-cache DIR] [--verbose]`.

import type { PlayerKind } from "./player";
import { startSimulator } from "./server";
import { defaultVideoCacheRoot, ensureVideoLibrary, type VideoLibrary } from "./videoLibrary";

type Args = {
  port: number;
  host: string;
  seed: number;
  autoApprove?: number;
  chatRate?: number;
  streamRate?: number;
  players: PlayerKind;
  videoCache?: string;
  verbose: boolean;
};

const USAGE =
  "usage: sim [--port 17420] [--host 127.0.0.1] [--seed 1] [--auto-approve SECONDS] [--chat-rate PER_SECOND] [--stream-rate BYTES_PER_SECOND] [--players video|canvas] [--video-cache DIR] [--verbose]";

function parseArgs(argv: string[]): Args {
  const args: Args = { port: 17420, host: "127.0.0.1", seed: 1, players: "canvas", verbose: false };
  const number = (flag: string, value: string | undefined): number => {
    const n = Number(value);
    if (value === undefined || !Number.isFinite(n) || n < 0) throw new Error(`${flag} needs a number`);
    return n;
  };
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i]!;
    const [name, inline] = flag.includes("=") ? flag.split("=", 2) : [flag, undefined];
    const value = () => inline ?? argv[++i];
    switch (name) {
      case "--port":
        args.port = number(name, value());
        break;
      case "--host":
        args.host = value() ?? args.host;
        break;
      case "--seed":
        args.seed = number(name, value());
        break;
      case "--auto-approve":
        args.autoApprove = number(name, value());
        break;
      case "--chat-rate":
        args.chatRate = number(name, value());
        break;
      case "--stream-rate":
        args.streamRate = number(name, value());
        break;
      case "--players": {
        const kind = value();
        if (kind !== "video" && kind !== "canvas") throw new Error("--players needs video or canvas");
        args.players = kind;
        break;
      }
      case "--video-cache":
        args.videoCache = value();
        if (!args.videoCache) throw new Error("--video-cache needs a folder");
        break;
      case "--verbose":
        args.verbose = true;
        break;
      case "--help":
      case "-h":
        console.log(USAGE);
        process.exit(0);
        break;
      default:
        throw new Error(`unknown option ${flag}\n${USAGE}`);
    }
  }
  return args;
}

async function main(): Promise<void> {
  let args: Args;
  try {
    args = parseArgs(process.argv.slice(2));
  } catch (err) {
    console.error(err instanceof Error ? err.message : String(err));
    process.exit(2);
  }
  // Players need their video before the first one asks: encode it now (once per
  // machine, about a minute) rather than keep the first player waiting.
  let videoLibrary: VideoLibrary | undefined;
  if (args.players === "video") {
    try {
      videoLibrary = await ensureVideoLibrary(args.videoCache ?? defaultVideoCacheRoot(), (line) =>
        console.log(`Service simulator: ${line} (first run only)`),
      );
    } catch (err) {
      console.error(`Service simulator: no test video (${err instanceof Error ? err.message : String(err)})`);
      process.exit(1);
    }
  }
  const sim = await startSimulator({
    port: args.port,
    host: args.host,
    seed: args.seed,
    autoApproveSeconds: args.autoApprove,
    chatRate: args.chatRate,
    streamRate: args.streamRate,
    players: args.players,
    videoLibrary,
    verbose: args.verbose,
  });
  console.log(`Service simulator listening on ${sim.url} (EventSub ${sim.url.replace(/^http/, "ws")}/ws)`);
  const stop = () => {
    void sim.close().then(() => process.exit(0));
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

void main();
