// 7TV's EventAPI: a WebSocket at /v3 that sends a hello, heartbeats, and a dispatch
// for each change to an emote set a client subscribed to (op 35, `emote_set.update`
// with `condition.object_id`). The shapes follow the EventAPI's README (opcodes,
// close codes, ChangeMap and ChangeField); docs/sim.md says what is a guess.

import type { IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import { randomUUID } from "node:crypto";
import { WebSocket, WebSocketServer } from "ws";
import { seventvEmote } from "./communityAnswers";
import { addSevenTvEmote, forgetCommunityNames } from "./communityWorld";
import type { SimState } from "./state";

export const SEVENTV_EVENTS_PATH = "/v3";
/** What 7TV's hello names. */
export const HEARTBEAT_MS = 25_000;
/** The hello's `subscription_limit`; the service's own is not documented. */
const SUBSCRIPTION_LIMIT = 500;
/** Client messages larger than this close the socket (the service's limit is not documented). */
const MAX_CLIENT_MESSAGE = 16 * 1024;

// Close codes of the EventAPI's README.
const CLOSE_UNKNOWN_OPERATION = 4001;
const CLOSE_INVALID_PAYLOAD = 4002;
const CLOSE_ALREADY_SUBSCRIBED = 4009;
const CLOSE_NOT_SUBSCRIBED = 4010;

type Session = { id: string; ws: WebSocket; sets: Set<string>; heartbeat: NodeJS.Timeout; count: number };

export type SevenTvChange =
  { action: "add"; name: string } | { action: "remove"; name: string } | { action: "rename"; name: string; new_name: string };

export class SevenTvEventHub {
  private readonly wss = new WebSocketServer({ noServer: true, maxPayload: MAX_CLIENT_MESSAGE });
  private readonly sessions = new Set<Session>();

  constructor(private readonly deps: { getState(): SimState; baseUrl(): string }) {}

  handleUpgrade(req: IncomingMessage, socket: Duplex, head: Buffer): void {
    this.wss.handleUpgrade(req, socket, head, (ws) => this.onConnection(ws));
  }

  private onConnection(ws: WebSocket): void {
    const session: Session = {
      id: randomUUID().replace(/-/g, ""),
      ws,
      sets: new Set(),
      count: 0,
      heartbeat: setInterval(() => this.send(session, 2, { count: ++session.count }), HEARTBEAT_MS),
    };
    this.sessions.add(session);
    ws.on("message", (data, isBinary) => this.onMessage(session, isBinary ? null : data.toString()));
    ws.on("close", () => this.drop(session));
    ws.on("error", () => this.drop(session));
    this.send(session, 1, { heartbeat_interval: HEARTBEAT_MS, session_id: session.id, subscription_limit: SUBSCRIPTION_LIMIT });
  }

  private onMessage(session: Session, text: string | null): void {
    let message: unknown;
    try {
      message = text === null ? null : JSON.parse(text);
    } catch {
      message = null;
    }
    const m = message as { op?: unknown; d?: { type?: unknown; condition?: { object_id?: unknown } } } | null;
    if (typeof m !== "object" || m === null || typeof m.op !== "number")
      return this.close(session, CLOSE_INVALID_PAYLOAD, "Invalid Payload");
    if (m.op !== 35 && m.op !== 36) return this.close(session, CLOSE_UNKNOWN_OPERATION, "Unknown Operation");
    const type = m.d?.type;
    const setId = m.d?.condition?.object_id;
    if (type !== "emote_set.update" || typeof setId !== "string" || setId.length === 0) {
      return this.close(session, CLOSE_INVALID_PAYLOAD, "Invalid Payload");
    }
    if (m.op === 35) {
      if (session.sets.has(setId)) return this.close(session, CLOSE_ALREADY_SUBSCRIBED, "Already Subscribed");
      session.sets.add(setId);
      this.send(session, 5, { command: "SUBSCRIBE", data: m.d });
    } else {
      if (!session.sets.delete(setId)) return this.close(session, CLOSE_NOT_SUBSCRIBED, "Not Subscribed");
      this.send(session, 5, { command: "UNSUBSCRIBE", data: m.d });
    }
  }

  private send(session: Session, op: number, d: unknown): void {
    if (session.ws.readyState === WebSocket.OPEN) session.ws.send(JSON.stringify({ op, t: Date.now(), d }));
  }

  private close(session: Session, code: number, reason: string): void {
    session.ws.close(code, reason);
    this.drop(session);
  }

  private drop(session: Session): void {
    clearInterval(session.heartbeat);
    this.sessions.delete(session);
  }

  /** Sessions following each set, for the control API and tests. */
  subscribers(setId: string): number {
    let n = 0;
    for (const session of this.sessions) if (session.sets.has(setId)) n++;
    return n;
  }

  /**
   * Changes a channel's 7TV set as an editor would on 7TV's site, and sends the
   * dispatch to every session following it. `delivered`: how many sessions got it.
   */
  change(login: string, change: SevenTvChange): { set_id: string; emote_id: string; delivered: number } {
    const { world } = this.deps.getState();
    const channel = world.byLogin.get(login.toLowerCase());
    const set = channel ? world.community.seventv.channels.get(channel.id) : undefined;
    if (!channel || !set) throw Object.assign(new Error(`No 7TV set for "${login}"`), { status: 404 });
    const hostBase = this.deps.baseUrl().replace(/^https?:/, "");
    const index = set.emotes.findIndex((e) => e.name === change.name);
    const body: Record<string, unknown> = {
      id: set.id,
      kind: 3,
      actor: { id: `7tv-${channel.id}`, username: channel.login, display_name: channel.display_name },
    };
    let emoteId: string;
    if (change.action === "add") {
      if (index >= 0) throw Object.assign(new Error(`"${change.name}" is already in the set`), { status: 409 });
      const added = addSevenTvEmote(world.community, set, change.name);
      emoteId = added.id;
      body.pushed = [{ key: "emotes", index: set.emotes.length - 1, value: seventvEmote(hostBase, added, set.owner) }];
    } else {
      if (index < 0) throw Object.assign(new Error(`No emote "${change.name}" in the set`), { status: 404 });
      const old = set.emotes[index]!;
      emoteId = old.id;
      const oldValue = seventvEmote(hostBase, old, set.owner);
      if (change.action === "remove") {
        set.emotes.splice(index, 1);
        body.pulled = [{ key: "emotes", index, old_value: oldValue, value: null }];
      } else {
        // A rename changes the name in the set only; the emote keeps its own.
        const renamed = { ...old, name: change.new_name };
        set.emotes[index] = renamed;
        body.updated = [{ key: "emotes", index, old_value: oldValue, value: seventvEmote(hostBase, renamed, set.owner) }];
      }
      forgetCommunityNames(world.community);
    }
    let delivered = 0;
    for (const session of this.sessions) {
      if (!session.sets.has(set.id)) continue;
      this.send(session, 0, { type: "emote_set.update", body });
      delivered++;
    }
    return { set_id: set.id, emote_id: emoteId, delivered };
  }

  /** Closes every socket (reset and close). */
  shutdown(): void {
    for (const session of [...this.sessions]) {
      clearInterval(session.heartbeat);
      session.ws.terminate();
    }
    this.sessions.clear();
  }
}
