// The control API: what tests and demos use to steer the simulated world.
// The same operations are offered in process (the `control` handle of
// startSimulator) and over HTTP under /control.

import type { IncomingMessage, ServerResponse } from "node:http";
import { isRecord, readJson, sendJson } from "./http";
import { decideDeviceCode } from "./oauth";
import { CLIENT_ID_PATTERN, DEFAULT_CLIENT_ID, PAGE_SCOPES, type LogEntry, type Settings, type SimState } from "./state";
import { issueTokens } from "./tokens";
import { userShape, profileImageUrl } from "./helix";
import { goLive, goOffline, type SimAccount } from "./world";
import { createRng, hashText } from "./rng";
import type { TrafficTotals } from "./traffic";
import { baseLatencySeconds, playerControl, releaseHeld } from "./videoPlayer";

/** A refused control call; its message is sent back as {"error": message}. */
export class ControlError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

export type ChatModeration =
  | { login: string; action: "delete"; message_id: string; chatter?: string }
  | { login: string; action: "clear_user"; chatter: string }
  | { login: string; action: "clear" };

/** What the control API needs from the EventSub side. */
export interface EventSubControl {
  /** Closes sockets (all, or those of one user login); with a code, a clean close with that code. */
  drop(filter: { login?: string; code?: number }): number;
  reconnect(filter: { login?: string }): number;
  revoke(filter: { login?: string; subscription_id?: string; status?: string; type?: string }): number;
  /** `delivered`: how many subscriptions, on open sockets, the message went out to. */
  sendChat(input: { login: string; text: string; chatter?: string; fragments?: unknown; badges?: unknown; reply_to?: string }): {
    message_id: string;
    delivered: number;
  };
  setChatRate(login: string | undefined, perSecond: number): void;
  /** A moderator deletes a message, clears a user's messages or the whole chat. */
  moderate(input: ChatModeration): { delivered: number };
  /** A sub, resub, gift, community gift, raid or announcement in a channel's chat. */
  notify(input: {
    login: string;
    notice_type: string;
    chatter?: string;
    text?: string;
    count?: number;
    recipient?: string;
    color?: string;
  }): { message_id: string; delivered: number };
  setChatModes(input: {
    login: string;
    slow_mode?: number;
    emote_mode?: boolean;
    follower_mode_duration?: number | null;
    subscriber_mode?: boolean;
  }): { delivered: number };
  /** Drops every socket and timer; used by reset and close. */
  shutdown(): void;
}

export type ControlDeps = {
  getState(): SimState;
  /** Bytes sent and received over the services' connections since the last reset. */
  traffic(): TrafficTotals;
  resetState(seed?: number): void;
  baseUrl: string;
  eventsub(): EventSubControl;
};

export type Control = ReturnType<typeof createControl>;

/** The codes a server may put in a close frame: 1000, or the 3000-4999 ranges. */
export function isServerCloseCode(code: number): boolean {
  return code === 1000 || (Number.isInteger(code) && code >= 3000 && code <= 4999);
}

function str(body: Record<string, unknown>, key: string): string | undefined {
  const v = body[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== "string") throw new ControlError(400, `"${key}" must be a string`);
  return v;
}

function num(body: Record<string, unknown>, key: string): number | undefined {
  const v = body[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== "number" || !Number.isFinite(v)) throw new ControlError(400, `"${key}" must be a number`);
  return v;
}

function userChoice(body: Record<string, unknown>): "primary" | "secondary" {
  const user = str(body, "user") ?? "primary";
  if (user !== "primary" && user !== "secondary") throw new ControlError(400, `"user" must be "primary" or "secondary"`);
  return user;
}

const SETTING_KINDS: Record<keyof Settings, "number" | "nullable-number" | "boolean"> = {
  autoApproveSeconds: "nullable-number",
  blockUnmute: "boolean",
  hostilePlayer: "boolean",
  canvasPlayers: "boolean",
  playersStartedByUser: "boolean",
  playerReadyDelaySeconds: "number",
  keepaliveSeconds: "nullable-number",
  welcomeTimeoutSeconds: "number",
  reconnectGraceSeconds: "number",
  withholdWelcome: "boolean",
  closeAfterWelcomeCode: "nullable-number",
  rateLimitPerMinute: "number",
  rateLimitHeaders: "boolean",
  deviceCodeExpiresIn: "number",
  deviceCodeInterval: "number",
  accessTokenExpiresIn: "number",
  maxSubscriptionsPerSession: "number",
  maxSessionsPerUser: "number",
  defaultChatRate: "number",
  streamBytesPerSecond: "number",
  countPaintedFrames: "boolean",
};

function channelView(baseUrl: string, a: SimAccount, followedByPrimary: Set<string>): Record<string, unknown> {
  return {
    id: a.id,
    login: a.login,
    display_name: a.display_name,
    is_live: a.is_live,
    viewer_count: a.viewer_count,
    started_at: a.started_at,
    game_id: a.game_id,
    game_name: a.game_name,
    title: a.title,
    language: a.language,
    tags: a.tags,
    follower_total: a.follower_total,
    slow_mode: a.slow_mode,
    profile_image_url: profileImageUrl(baseUrl, a),
    followed_by_primary: followedByPrimary.has(a.id),
    emotes: a.emotes.map((e) => ({ id: e.id, name: e.name, emote_type: e.emote_type })),
  };
}

/** Mailboxes kept at once, and notes per mailbox: a harness that runs away is refused, not fed. */
const MAILBOXES_MAX = 16;
const MAIL_NOTES_MAX = 20_000;

export function createControl(deps: ControlDeps) {
  const state = () => deps.getState();
  // Notes between a script in the page under test and the harness outside it: the
  // page's content policy lets it reach the services (this simulator) and nothing
  // else, so the simulator carries them. Kept across resets: a run's harness owns them.
  const mailboxes = new Map<string, unknown[]>();

  return {
    mailPost(box: string, value: unknown) {
      let notes = mailboxes.get(box);
      if (!notes) {
        if (mailboxes.size >= MAILBOXES_MAX) throw new ControlError(409, `At most ${MAILBOXES_MAX} mailboxes`);
        notes = [];
        mailboxes.set(box, notes);
      }
      if (notes.length >= MAIL_NOTES_MAX) throw new ControlError(409, `Mailbox "${box}" holds ${MAIL_NOTES_MAX} notes`);
      notes.push(value);
      return { next: notes.length };
    },

    /** The notes from index `from` on, and the index after the last. */
    mailRead(box: string, from: number) {
      const notes = mailboxes.get(box) ?? [];
      return { notes: notes.slice(from), next: notes.length };
    },

    reset(body: { seed?: number } = {}) {
      deps.resetState(body.seed);
      return { ok: true, seed: state().world.seed };
    },

    world() {
      const s = state();
      const followed = new Set((s.world.follows.get(s.world.users[0]!.id) ?? []).map((f) => f.broadcaster_id));
      return {
        seed: s.world.seed,
        users: s.world.users.map((u) => ({
          ...userShape(deps.baseUrl, u),
          color: u.color,
          emotes: u.emotes.map((e) => ({ id: e.id, name: e.name, emote_type: e.emote_type })),
        })),
        channels: s.world.channels.map((c) => channelView(deps.baseUrl, c, followed)),
        chatters: s.world.chatters.map((c) => ({ id: c.id, login: c.login, display_name: c.display_name, color: c.color })),
        global_emotes: s.world.globalEmotes.map((e) => ({ id: e.id, name: e.name })),
      };
    },

    issueTokens(body: { user?: "primary" | "secondary"; scopes?: string[]; expires_in?: number; client_id?: string } = {}) {
      const s = state();
      const user = body.user === "secondary" ? s.world.users[1]! : s.world.users[0]!;
      const clientId = body.client_id ?? DEFAULT_CLIENT_ID;
      if (!CLIENT_ID_PATTERN.test(clientId)) throw new ControlError(400, "client_id must be 30 lowercase letters or digits");
      const scopes = body.scopes ?? PAGE_SCOPES;
      const tokens = issueTokens(s, user.id, clientId, scopes, body.expires_in);
      return {
        access_token: tokens.access.value,
        refresh_token: tokens.refresh.value,
        client_id: clientId,
        user_id: user.id,
        expires_in: body.expires_in ?? s.settings.accessTokenExpiresIn,
      };
    },

    expireTokens(body: { access_token?: string } = {}) {
      const s = state();
      const now = Date.now();
      let expired = 0;
      for (const token of s.accessTokens.values()) {
        if (body.access_token === undefined || token.value === body.access_token) {
          token.expiresAt = Math.min(token.expiresAt, now - 1);
          expired++;
        }
      }
      if (body.access_token !== undefined && expired === 0) throw new ControlError(404, "Unknown access token");
      return { expired };
    },

    approveDevice(body: { user_code?: string; user?: "primary" | "secondary" } = {}) {
      const result = decideDeviceCode(state(), "approve", body.user_code, body.user ?? "primary");
      if (!result.ok) throw new ControlError(404, result.error);
      return result;
    },

    denyDevice(body: { user_code?: string } = {}) {
      const result = decideDeviceCode(state(), "deny", body.user_code);
      if (!result.ok) throw new ControlError(404, result.error);
      return result;
    },

    settings(patch: Partial<Settings> = {}) {
      const s = state();
      const next = { ...s.settings };
      for (const [key, value] of Object.entries(patch)) {
        const kind = SETTING_KINDS[key as keyof Settings];
        if (!kind) throw new ControlError(400, `Unknown setting "${key}"`);
        const ok =
          kind === "boolean"
            ? typeof value === "boolean"
            : kind === "number"
              ? typeof value === "number" && value >= 0
              : value === null || (typeof value === "number" && value >= 0);
        if (!ok) throw new ControlError(400, `Bad value for setting "${key}"`);
        if (key === "closeAfterWelcomeCode" && value !== null && !isServerCloseCode(value as number))
          throw new ControlError(400, `"closeAfterWelcomeCode" must be 1000 or between 3000 and 4999`);
        (next as Record<string, unknown>)[key] = value;
      }
      s.settings = next;
      if (patch.defaultChatRate !== undefined) deps.eventsub().setChatRate(undefined, patch.defaultChatRate);
      return { settings: s.settings };
    },

    setChannel(login: string, body: Record<string, unknown>) {
      const s = state();
      const account = s.world.byLogin.get(login.toLowerCase());
      if (!account || account.kind === "chatter") throw new ControlError(404, `Unknown channel "${login}"`);
      const rng = createRng(hashText(`${s.world.seed}:${login}:${Date.now()}`));
      const isLive = body.is_live;
      if (isLive !== undefined) {
        if (typeof isLive !== "boolean") throw new ControlError(400, `"is_live" must be a boolean`);
        if (isLive && !account.is_live) goLive(account, rng, Date.now());
        if (!isLive && account.is_live) goOffline(account);
      }
      const viewers = num(body, "viewer_count");
      if (viewers !== undefined) account.viewer_count = Math.max(0, Math.floor(viewers));
      const followers = num(body, "follower_total");
      if (followers !== undefined) account.follower_total = Math.max(0, Math.floor(followers));
      const slow = body.slow_mode;
      if (slow !== undefined) {
        if (typeof slow === "boolean") account.slow_mode = slow ? 30 : 0;
        else if (typeof slow === "number" && slow >= 0) account.slow_mode = slow;
        else throw new ControlError(400, `"slow_mode" must be a boolean or a number of seconds`);
      }
      const title = str(body, "title");
      if (title !== undefined) account.title = title;
      const gameName = str(body, "game_name");
      if (gameName !== undefined) account.game_name = gameName;
      const gameId = str(body, "game_id");
      if (gameId !== undefined) account.game_id = gameId;
      const startedAt = str(body, "started_at");
      if (startedAt !== undefined) account.started_at = startedAt;
      return channelView(
        deps.baseUrl,
        account,
        new Set((s.world.follows.get(s.world.users[0]!.id) ?? []).map((f) => f.broadcaster_id)),
      );
    },

    chatRate(body: { login?: string; perSecond: number }) {
      if (typeof body.perSecond !== "number" || !(body.perSecond >= 0))
        throw new ControlError(400, `"perSecond" must be a number of at least 0`);
      if (body.login !== undefined && !state().world.byLogin.has(body.login.toLowerCase()))
        throw new ControlError(404, `Unknown channel "${body.login}"`);
      deps.eventsub().setChatRate(body.login?.toLowerCase(), body.perSecond);
      return { ok: true };
    },

    chatSend(body: { login: string; text: string; chatter?: string; fragments?: unknown; badges?: unknown; reply_to?: string }) {
      return deps.eventsub().sendChat(body);
    },

    eventsubDrop(body: { login?: string; code?: number } = {}) {
      return { dropped: deps.eventsub().drop(body) };
    },

    eventsubReconnect(body: { login?: string } = {}) {
      return { reconnecting: deps.eventsub().reconnect(body) };
    },

    chatModerate(body: ChatModeration) {
      return deps.eventsub().moderate(body);
    },

    chatNotify(body: Parameters<EventSubControl["notify"]>[0]) {
      return deps.eventsub().notify(body);
    },

    chatModes(body: Parameters<EventSubControl["setChatModes"]>[0]) {
      return deps.eventsub().setChatModes(body);
    },

    eventsubRevoke(body: { login?: string; subscription_id?: string; status?: string; type?: string } = {}) {
      return { revoked: deps.eventsub().revoke(body) };
    },

    revokeTokens(body: { access_token?: string; refresh_tokens?: boolean } = {}) {
      const s = state();
      let revoked = 0;
      for (const token of [...s.accessTokens.values()]) {
        if (body.access_token === undefined || token.value === body.access_token) {
          s.accessTokens.delete(token.value);
          revoked++;
        }
      }
      if (body.access_token !== undefined && revoked === 0) throw new ControlError(404, "Unknown access token");
      // As when the user disconnects the application: nothing can be renewed either.
      if (body.refresh_tokens === true) {
        revoked += s.refreshTokens.size;
        s.refreshTokens.clear();
      }
      return { revoked };
    },

    fail(body: {
      method: string;
      path: string;
      status: number;
      count?: number;
      body?: unknown;
      headers?: Record<string, string>;
    }) {
      if (typeof body.path !== "string" || !body.path.startsWith("/")) throw new ControlError(400, `"path" must start with "/"`);
      if (typeof body.status !== "number" || body.status < 100 || body.status > 599)
        throw new ControlError(400, `"status" must be an HTTP status`);
      const count = body.count ?? 1;
      if (typeof count !== "number" || count < 1) throw new ControlError(400, `"count" must be at least 1`);
      if (
        body.headers !== undefined &&
        (!isRecord(body.headers) || Object.values(body.headers).some((v) => typeof v !== "string"))
      ) {
        throw new ControlError(400, `"headers" must map names to strings`);
      }
      state().failRules.push({
        method: (body.method ?? "*").toUpperCase(),
        path: body.path,
        status: body.status,
        remaining: count,
        body: body.body,
        headers: body.headers,
      });
      return { ok: true };
    },

    log(pathPrefix?: string): LogEntry[] {
      const entries = state().log;
      return pathPrefix ? entries.filter((e) => e.path.startsWith(pathPrefix)) : [...entries];
    },

    clearLog() {
      state().log.length = 0;
      return { ok: true };
    },

    players() {
      return { ...state().players };
    },

    /** Frames painted so far by each channel's video players (those that report them), added up. */
    paintedFrames() {
      const byChannel: Record<string, number> = {};
      for (const [login, players] of state().paintedFrames) {
        byChannel[login] = [...players.values()].reduce((sum, frames) => sum + frames, 0);
      }
      return byChannel;
    },

    /** Steers one channel's video players: stall them, set their latency, or make them fall back to Auto. */
    setPlayer(login: string, body: Record<string, unknown>) {
      const s = state();
      const name = login.toLowerCase();
      const account = s.world.byLogin.get(name);
      if (!account || account.kind === "chatter") throw new ControlError(404, `Unknown channel "${login}"`);
      const control = playerControl(s, name);
      const stalled = body.stalled;
      if (stalled !== undefined && typeof stalled !== "boolean") throw new ControlError(400, `"stalled" must be a boolean`);
      const latency = body.latency_seconds;
      if (latency !== undefined && latency !== null && !(typeof latency === "number" && latency >= 0 && latency <= 120)) {
        throw new ControlError(400, `"latency_seconds" must be a number of seconds from 0 to 120, or null`);
      }
      const fallBack = body.fall_back_to_auto;
      if (fallBack !== undefined && typeof fallBack !== "boolean")
        throw new ControlError(400, `"fall_back_to_auto" must be a boolean`);
      if (latency !== undefined) control.latencySeconds = latency as number | null;
      if (fallBack === true) control.autoEpoch += 1;
      if (stalled !== undefined) {
        control.stalled = stalled;
        if (!stalled) releaseHeld(control);
      }
      return {
        login: name,
        stalled: control.stalled,
        latency_seconds: baseLatencySeconds(s, name),
        auto_epoch: control.autoEpoch,
        held_segments: control.held.length,
      };
    },

    chatDelivered() {
      return Object.fromEntries(Object.entries(state().chatDelivered).map(([login, count]) => [login, { ...count }]));
    },

    traffic(): TrafficTotals {
      return deps.traffic();
    },
  };
}

/** Serves /control/* over HTTP. Every answer is JSON. */
export async function handleControlHttp(control: Control, req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
  const method = req.method ?? "GET";
  const path = url.pathname.replace(/\/+$/, "");
  try {
    const body = method === "POST" ? await readJson(req) : {};
    if (!isRecord(body)) throw new ControlError(400, "The body must be a JSON object");
    const b = body as Record<string, unknown>;
    const route = `${method} ${path}`;
    let result: unknown;
    switch (route) {
      case "POST /control/reset":
        result = control.reset({ seed: num(b, "seed") });
        break;
      case "GET /control/world":
        result = control.world();
        break;
      case "POST /control/tokens/issue": {
        const scopes = b.scopes;
        if (scopes !== undefined && !(Array.isArray(scopes) && scopes.every((x) => typeof x === "string")))
          throw new ControlError(400, `"scopes" must be a list of strings`);
        result = control.issueTokens({
          user: userChoice(b),
          scopes: scopes as string[] | undefined,
          expires_in: num(b, "expires_in"),
          client_id: str(b, "client_id"),
        });
        break;
      }
      case "POST /control/tokens/revoke":
        result = control.revokeTokens({ access_token: str(b, "access_token"), refresh_tokens: b.refresh_tokens === true });
        break;
      case "POST /control/tokens/expire":
        result = control.expireTokens({ access_token: str(b, "access_token") });
        break;
      case "POST /control/device/approve":
        result = control.approveDevice({ user_code: str(b, "user_code"), user: userChoice(b) });
        break;
      case "POST /control/device/deny":
        result = control.denyDevice({ user_code: str(b, "user_code") });
        break;
      case "POST /control/settings":
        result = control.settings(b as Partial<Settings>);
        break;
      case "GET /control/settings":
        result = control.settings({});
        break;
      case "POST /control/chat/rate":
        result = control.chatRate({ login: str(b, "login"), perSecond: num(b, "perSecond") ?? Number.NaN });
        break;
      case "POST /control/chat/send": {
        const login = str(b, "login");
        const text = str(b, "text");
        if (!login || text === undefined) throw new ControlError(400, `"login" and "text" are required`);
        result = control.chatSend({
          login,
          text,
          chatter: str(b, "chatter"),
          fragments: b.fragments,
          badges: b.badges,
          reply_to: str(b, "reply_to"),
        });
        break;
      }
      case "POST /control/chat/delete": {
        const login = str(b, "login");
        const messageId = str(b, "message_id");
        if (!login || !messageId) throw new ControlError(400, `"login" and "message_id" are required`);
        result = control.chatModerate({ login, action: "delete", message_id: messageId, chatter: str(b, "chatter") });
        break;
      }
      case "POST /control/chat/clear-user": {
        const login = str(b, "login");
        const chatter = str(b, "chatter");
        if (!login || !chatter) throw new ControlError(400, `"login" and "chatter" are required`);
        result = control.chatModerate({ login, action: "clear_user", chatter });
        break;
      }
      case "POST /control/chat/clear": {
        const login = str(b, "login");
        if (!login) throw new ControlError(400, `"login" is required`);
        result = control.chatModerate({ login, action: "clear" });
        break;
      }
      case "POST /control/chat/notify": {
        const login = str(b, "login");
        const noticeType = str(b, "notice_type");
        if (!login || !noticeType) throw new ControlError(400, `"login" and "notice_type" are required`);
        result = control.chatNotify({
          login,
          notice_type: noticeType,
          chatter: str(b, "chatter"),
          text: str(b, "text"),
          count: num(b, "count"),
          recipient: str(b, "recipient"),
          color: str(b, "color"),
        });
        break;
      }
      case "POST /control/chat/modes": {
        const login = str(b, "login");
        if (!login) throw new ControlError(400, `"login" is required`);
        const flag = (key: string) => {
          const v = b[key];
          if (v !== undefined && typeof v !== "boolean") throw new ControlError(400, `"${key}" must be a boolean`);
          return v as boolean | undefined;
        };
        const slow = num(b, "slow_mode");
        if (slow !== undefined && !(slow >= 0)) throw new ControlError(400, `"slow_mode" must be a number of seconds`);
        const followers = b.follower_mode_duration;
        if (followers !== undefined && followers !== null && !(typeof followers === "number" && followers >= 0))
          throw new ControlError(400, `"follower_mode_duration" must be null or a number of minutes`);
        result = control.chatModes({
          login,
          slow_mode: slow,
          emote_mode: flag("emote_mode"),
          follower_mode_duration: followers as number | null | undefined,
          subscriber_mode: flag("subscriber_mode"),
        });
        break;
      }
      case "POST /control/eventsub/drop":
        result = control.eventsubDrop({ login: str(b, "login"), code: num(b, "code") });
        break;
      case "POST /control/eventsub/reconnect":
        result = control.eventsubReconnect({ login: str(b, "login") });
        break;
      case "POST /control/eventsub/revoke":
        result = control.eventsubRevoke({
          login: str(b, "login"),
          subscription_id: str(b, "subscription_id"),
          status: str(b, "status"),
          type: str(b, "type"),
        });
        break;
      case "POST /control/fail":
        result = control.fail({
          method: str(b, "method") ?? "*",
          path: str(b, "path") ?? "",
          status: num(b, "status") ?? 0,
          count: num(b, "count"),
          body: b.body,
          headers: b.headers as Record<string, string> | undefined,
        });
        break;
      case "GET /control/log":
        result = control.log(url.searchParams.get("path") ?? undefined);
        break;
      case "DELETE /control/log":
        result = control.clearLog();
        break;
      case "GET /control/players":
        result = control.players();
        break;
      case "GET /control/players/painted":
        result = control.paintedFrames();
        break;
      case "GET /control/chat/delivered":
        result = control.chatDelivered();
        break;
      case "GET /control/traffic":
        result = control.traffic();
        break;
      default: {
        const channel = /^\/control\/channels\/([^/]+)$/.exec(path);
        if (channel && method === "POST") {
          result = control.setChannel(decodeURIComponent(channel[1]!), b);
          break;
        }
        const mailbox = /^\/control\/mailbox\/([a-z0-9-]{1,40})$/.exec(path);
        if (mailbox && method === "POST") {
          if (!("value" in b)) throw new ControlError(400, `The body must hold a "value"`);
          result = control.mailPost(mailbox[1]!, b.value);
          break;
        }
        if (mailbox && method === "GET") {
          const from = Number(url.searchParams.get("from") ?? "0");
          if (!Number.isInteger(from) || from < 0) throw new ControlError(400, `"from" must be a whole number from 0`);
          result = control.mailRead(mailbox[1]!, from);
          break;
        }
        const player = /^\/control\/players\/([^/]+)$/.exec(path);
        if (player && method === "POST") {
          result = control.setPlayer(decodeURIComponent(player[1]!), b);
          break;
        }
        throw new ControlError(404, `No control route ${route}`);
      }
    }
    sendJson(res, 200, result);
  } catch (err) {
    if (err instanceof ControlError) return sendJson(res, err.status, { error: err.message });
    const status = typeof (err as { status?: unknown }).status === "number" ? (err as { status: number }).status : 500;
    sendJson(res, status, { error: err instanceof Error ? err.message : String(err) });
  }
}
