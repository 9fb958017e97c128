// The player host's one job: pass the app page's commands and questions to the
// Twitch player, and the player's events back. It answers one window (its parent)
// of one origin (the app's), and hands the page nothing but what the protocol names.
// First it proves itself: the page shows this document, and names the channel, only
// once it has handed back the proof our server put into it.
import {
  answerMessage,
  eventMessage,
  parsePageMessage,
  proofMessage,
  type PlayerCommand,
  type PlayerCommandName,
  type PlayerEvent,
  type PlayerQuery,
} from "../lib/playerProtocol";
import type { EmbedPlayer, TwitchPlayerConstructor } from "./embedScript";

type CommandOf<N extends PlayerCommandName> = Extract<PlayerCommand, { name: N }>;

const COMMAND_HANDLERS: { [N in PlayerCommandName]: (player: EmbedPlayer, command: CommandOf<N>) => void } = {
  setMuted: (player, { muted }) => player.setMuted(muted),
  setVolume: (player, { volume }) => player.setVolume(volume),
  play: (player) => player.play(),
  pause: (player) => player.pause(),
  setQuality: (player, { group }) => player.setQuality(group),
};

const QUERY_HANDLERS: { [Q in PlayerQuery]: (player: EmbedPlayer) => unknown } = {
  getMuted: (player) => player.getMuted(),
  getVolume: (player) => player.getVolume(),
  isPaused: (player) => player.isPaused(),
  getQuality: (player) => player.getQuality(),
  getQualities: (player) => player.getQualities(),
  getPlaybackStats: (player) => player.getPlaybackStats(),
  getCurrentTime: (player) => player.getCurrentTime(),
};

/**
 * The embed's event for each event the host reports: the name of the constant on
 * `Twitch.Player`, and the event's name should a script not publish the constant.
 */
const EMBED_EVENTS: { [E in Exclude<PlayerEvent, "unavailable">]: { constant: string; fallback: string } } = {
  ready: { constant: "READY", fallback: "ready" },
  playing: { constant: "PLAYING", fallback: "playing" },
  playbackBlocked: { constant: "PLAYBACK_BLOCKED", fallback: "playbackBlocked" },
  online: { constant: "ONLINE", fallback: "online" },
  offline: { constant: "OFFLINE", fallback: "offline" },
};

/** What the host needs of its parent window: somewhere to post to. */
export interface ParentWindow {
  postMessage(message: unknown, targetOrigin: string): void;
}

/** The parts of a MessageEvent the relay looks at. */
export interface IncomingMessage {
  origin: string;
  source: unknown;
  data: unknown;
}

export class HostRelay {
  private player: EmbedPlayer | null = null;
  private playing = false;

  /**
   * `proof` is what our server put into this document (null if it put none: such a
   * host never gets a channel); `onPlay` is told the channel once, when the page names it.
   */
  constructor(
    private readonly parent: ParentWindow,
    private readonly appOrigin: string,
    private readonly proof: string | null = null,
    private readonly onPlay: (channel: string) => void = () => {},
  ) {}

  /** From now on commands go to `player`, and its events go to the page. */
  attach(player: EmbedPlayer, Player: TwitchPlayerConstructor): void {
    this.player = player;
    for (const [event, { constant, fallback }] of Object.entries(EMBED_EVENTS) as Array<
      [keyof typeof EMBED_EVENTS, { constant: string; fallback: string }]
    >) {
      const published = Player[constant];
      player.addEventListener(typeof published === "string" ? published : fallback, () => this.report(event));
    }
  }

  report(event: PlayerEvent): void {
    this.parent.postMessage(eventMessage(event), this.appOrigin);
  }

  /** One message from any window; only the app page, as our parent, is heard. */
  receive({ origin, source, data }: IncomingMessage): void {
    if (source !== this.parent || origin !== this.appOrigin) return;
    const message = parsePageMessage(data);
    if (!message) return;
    if (message.type === "prove") {
      if (this.proof !== null) this.parent.postMessage(proofMessage(this.proof), this.appOrigin);
      return;
    }
    if (message.type === "play") {
      if (this.playing) return;
      this.playing = true;
      this.onPlay(message.channel);
      return;
    }
    if (message.type === "command") {
      // Before the player exists a command has nowhere to go; the page holds its
      // commands until the player reports READY anyway.
      if (this.player) this.run(() => this.command(this.player!, message.command));
      return;
    }
    const player = this.player;
    const value = player ? this.run(() => QUERY_HANDLERS[message.query](player)) : null;
    try {
      this.parent.postMessage(answerMessage(message.id, value ?? null), this.appOrigin);
    } catch {
      // The player answered something that cannot be sent (a function): the page hears "cannot tell".
      this.parent.postMessage(answerMessage(message.id, null), this.appOrigin);
    }
  }

  private command<N extends PlayerCommandName>(player: EmbedPlayer, command: CommandOf<N>): void {
    (COMMAND_HANDLERS[command.name] as (player: EmbedPlayer, command: CommandOf<N>) => void)(player, command);
  }

  // The player is Twitch's code: a throw there must not end the relay.
  private run<T>(action: () => T): T | null {
    try {
      return action();
    } catch (error) {
      console.warn("Player host: the player failed a call:", String(error));
      return null;
    }
  }
}
