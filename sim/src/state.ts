// Everything the simulator remembers between requests. One object, so that a
// reset can replace it whole and nothing stale survives into the next test.

import { buildWorld, type World } from "./world";

export type Settings = {
  /** Approve every new device code after this many seconds; null: wait for a person or a control call. */
  autoApproveSeconds: number | null;
  /** Make the player refuse to unmute, as a web view that blocks audible autoplay does. */
  blockUnmute: boolean;
  /** The embed script also attacks the page it runs in (the bridge, the opener, downloads, the top frame) and reports each attempt under /hostile/report. */
  hostilePlayer: boolean;
  /** A simulator started with video players serves drawn ones instead (journeys that are not about video). */
  canvasPlayers: boolean;
  /** Every player starts as after a user's click on it, whatever its size (benchmarks). */
  playersStartedByUser: boolean;
  /** The player frame reports ready this long after it loaded; commands sent before are lost. */
  playerReadyDelaySeconds: number;
  /** Keepalive period forced on new sessions, overriding the client's query (tests use short ones). */
  keepaliveSeconds: number | null;
  /** A welcomed session without any subscription after this long is closed with 4003. */
  welcomeTimeoutSeconds: number;
  /** A session_reconnect not followed by a new connection within this long closes with 4004. */
  reconnectGraceSeconds: number;
  /** New sockets are accepted and never welcomed (the service closes them only when told to). */
  withholdWelcome: boolean;
  /** Each new session is welcomed and then at once closed with this code; null: sessions stay. */
  closeAfterWelcomeCode: number | null;
  /** Points in each client's rate-limit bucket, refilled over one minute. */
  rateLimitPerMinute: number;
  /**
   * Whether Helix answers carry the Ratelimit-* headers. false: none at all, as a page
   * sees Helix when the service does not expose them to other origins.
   */
  rateLimitHeaders: boolean;
  deviceCodeExpiresIn: number;
  deviceCodeInterval: number;
  accessTokenExpiresIn: number;
  /** Enabled subscriptions one WebSocket session may hold. */
  maxSubscriptionsPerSession: number;
  /** WebSocket sessions with subscriptions that one user of one client may hold. */
  maxSessionsPerUser: number;
  /** Chat messages per second per channel for channels without a rate of their own. */
  defaultChatRate: number;
  /** Bytes per second of video each playing live player downloads; 0: players download none. */
  streamBytesPerSecond: number;
  /**
   * Video players count the frames they hand to the page's rendering and report them
   * (POST /embed/video/painted), for the benchmarks: frames a player paints, where
   * the decoder's own count also goes on while nothing is drawn (a hidden page).
   */
  countPaintedFrames: boolean;
};

export const DEFAULT_SETTINGS: Settings = {
  autoApproveSeconds: null,
  blockUnmute: false,
  hostilePlayer: false,
  canvasPlayers: false,
  playersStartedByUser: false,
  playerReadyDelaySeconds: 0,
  keepaliveSeconds: null,
  welcomeTimeoutSeconds: 10,
  reconnectGraceSeconds: 30,
  withholdWelcome: false,
  closeAfterWelcomeCode: null,
  rateLimitPerMinute: 800,
  rateLimitHeaders: true,
  deviceCodeExpiresIn: 1800,
  deviceCodeInterval: 5,
  accessTokenExpiresIn: 14_400,
  maxSubscriptionsPerSession: 300,
  maxSessionsPerUser: 3,
  defaultChatRate: 0,
  streamBytesPerSecond: 0,
  countPaintedFrames: false,
};

export type AccessToken = {
  value: string;
  userId: string;
  clientId: string;
  scopes: string[];
  expiresAt: number;
};

export type RefreshToken = { value: string; userId: string; clientId: string; scopes: string[] };

export type DeviceCode = {
  deviceCode: string;
  userCode: string;
  clientId: string;
  scopes: string[];
  createdAt: number;
  expiresAt: number;
  lastPollAt: number | null;
  status: "pending" | "approved" | "denied" | "consumed";
  userId: string | null;
  autoTimer: NodeJS.Timeout | null;
};

export type LogEntry = {
  time: string;
  method: string;
  path: string;
  /** Repeated keys become lists, in the order they were sent. */
  query: Record<string, string | string[]>;
  headers: Record<string, string>;
  /** JSON body of Helix requests (they never carry secrets); absent elsewhere. */
  body?: unknown;
};

export type FailRule = {
  method: string;
  path: string;
  status: number;
  remaining: number;
  body?: unknown;
  /** Extra answer headers; a 429 without them gets the service's rate-limit headers. */
  headers?: Record<string, string>;
};

export type RateBucket = { points: number; updatedAt: number };

/** What tests steer in one channel's video players. */
export type PlayerControl = {
  /** Segments are held unanswered while true, so the channel's players run dry and stop. */
  stalled: boolean;
  /** Latency to the broadcaster before the player's buffer, in seconds; null: the channel's own. */
  latencySeconds: number | null;
  /** Raised to make the channel's players fall back to Auto, as Twitch's player does by itself now and then. */
  autoEpoch: number;
  /** Answers of held segments, sent when the stall ends. */
  held: Array<() => void>;
};

export type SimState = {
  settings: Settings;
  world: World;
  accessTokens: Map<string, AccessToken>;
  refreshTokens: Map<string, RefreshToken>;
  deviceCodes: Map<string, DeviceCode>;
  log: LogEntry[];
  failRules: FailRule[];
  rateBuckets: Map<string, RateBucket>;
  players: Record<string, number>;
  /** Frames painted by each video player that reports them, by channel login and player. */
  paintedFrames: Map<string, Map<string, number>>;
  /** Video player settings by channel login, made on first use. */
  playerControls: Map<string, PlayerControl>;
  /** Chat sent, by channel login: messages that reached at least one session, and notifications (one per receiving session). */
  chatDelivered: Record<string, { messages: number; notifications: number }>;
  /** Chat messages per second, by channel login; absent: the default rate. */
  chatRates: Map<string, number>;
  /** Per channel and chatter: when they last spoke, for slow mode and duplicates. */
  lastChat: Map<string, { at: number; text: string }>;
};

export function createState(seed: number, settings: Partial<Settings> = {}): SimState {
  return {
    settings: { ...DEFAULT_SETTINGS, ...settings },
    world: buildWorld(seed),
    accessTokens: new Map(),
    refreshTokens: new Map(),
    deviceCodes: new Map(),
    log: [],
    failRules: [],
    rateBuckets: new Map(),
    players: {},
    paintedFrames: new Map(),
    playerControls: new Map(),
    chatDelivered: {},
    chatRates: new Map(),
    lastChat: new Map(),
  };
}

/** The default client id of the page; any 30-character lowercase/digit id is accepted. */
export const DEFAULT_CLIENT_ID = "pnlr0demo0client0id00000000000";
export const CLIENT_ID_PATTERN = /^[a-z0-9]{30}$/;

/** The scopes the page asks for, used for tokens that tests get without the device flow. */
export const PAGE_SCOPES = [
  "user:read:subscriptions",
  "user:read:follows",
  "user:read:chat",
  "user:write:chat",
  "user:read:emotes",
];
