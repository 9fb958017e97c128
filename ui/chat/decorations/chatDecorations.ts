// The page's one store of what chat shows beyond Twitch's own fragments: chat badges
// and the community emote sets. Global sets load once per page, a channel's once per
// channel, and every feed and picker of that channel shares them. Loads never hold up
// chat: a feed prepares each message with whatever is loaded when it arrives, and
// prepares its held messages again once when a load completes.
import { badgeKey, parseBadgeSets, type BadgeImage, type BadgeMap } from "./chatBadges";
import { parseCheermotes, type CheermoteMap } from "./cheermotes";
import {
  EMOTE_SERVICES,
  EMOTE_SOURCES,
  MAX_EMOTES_PER_LIST,
  SERVICE_LABELS,
  type CommunityEmote,
  type EmoteHosts,
  type EmoteService,
  type EmoteSource,
} from "./communityEmotes";
import { chatSettings, type ChatSettingsStore, type EnabledServices } from "../settings/chatSettings";
import { fetchServiceJson, type ServiceAnswer } from "./serviceFetch";
import { applyEmoteSetChanges } from "./sevenTvEvents";
import { SevenTvLive, type LiveEmoteSets, type LiveSetEvent } from "./sevenTvLive";
import { createHelixClient, type HelixClient } from "../../lib/helix";
import { bttvCdnUrl, bttvUrl, ffzUrl, helixUrl, sevenTvUrl } from "../../lib/settings";

export interface EmoteSection {
  service: EmoteService;
  /** The channel's emotes, then the globals, each name once. */
  emotes: readonly CommunityEmote[];
}

/** What one channel's chat is drawn with, beyond Twitch's fragments. Never changed; replaced. */
export interface ChannelDecor {
  /** Community emotes by name: channel sets before globals, then 7TV, BetterTTV, FrankerFaceZ. */
  emotes: ReadonlyMap<string, CommunityEmote>;
  /** Badge images by `badgeKey`: the channel's versions over the global ones. */
  badges: BadgeMap;
  /** One section per enabled service that has emotes here, for the picker. */
  sections: readonly EmoteSection[];
  /** Twitch's cheermotes here (the global ones and the channel's), by prefix; absent until loaded. */
  cheermotes?: CheermoteMap;
}

export const EMPTY_DECOR: ChannelDecor = { emotes: new Map(), badges: new Map(), sections: [] };

export function findBadge(decor: ChannelDecor, setId: string, id: string): BadgeImage | undefined {
  return decor.badges.get(badgeKey(setId, id));
}

/**
 * A failed load is tried again after this long while its channel is shown, then after
 * twice as long each time up to RETRY_MAX_MS; showing the channel anew tries at once.
 * A service that was only slow (or a page too busy to hear its answer in time) comes
 * back by itself.
 */
export const RETRY_FIRST_MS = 30_000;
export const RETRY_MAX_MS = 15 * 60_000;

/**
 * A channel's loads are kept this long after its last chat goes, so a tile moved,
 * or closed and opened again, finds them; then they are freed.
 */
export const RELEASE_AFTER_MS = 60_000;

export interface DecorationHosts extends EmoteHosts {
  helix: string;
}

export interface ChatDecorationsDeps {
  fetch?: typeof fetch;
  /** The user's chat settings: which services, and whether 7TV's unlisted emotes are drawn. */
  settings?: ChatSettingsStore;
  hosts?: Partial<DecorationHosts>;
  clientId?: string;
  /** Longest one load may take; the services' and Helix's own limits otherwise. */
  timeoutMs?: number;
  /** Largest answer read; the services' and Helix's own bounds otherwise. */
  maxBytes?: number;
  /** The first retry delay; later ones double, up to RETRY_MAX_MS. */
  retryMs?: number;
  releaseAfterMs?: number;
  /** 7TV's live set changes for the channels' sets; none, and sets change only when loaded again. */
  liveSets?: LiveEmoteSets;
}

/** What a slot holds: one of the three services' emotes, Twitch's badges, or its cheermotes. */
type SlotKind = EmoteService | "badges" | "cheermotes";
/** Twitch's own: they need the user's token. */
const isTwitchKind = (kind: SlotKind) => kind === "badges" || kind === "cheermotes";
/** `GLOBAL` or a channel id (digits, so never the same text). */
type Scope = string;
const GLOBAL: Scope = "global";

/** The one key scheme for every load. */
const slotKey = (kind: SlotKind, scope: Scope) => `${kind}|${scope}`;

interface Slot {
  readonly kind: SlotKind;
  readonly scope: Scope;
  state: "loading" | "done" | "failed";
  value: CommunityEmote[] | BadgeMap | CheermoteMap | null;
  /** Failures in a row; the next retry waits longer for each. */
  failures: number;
  retry: ReturnType<typeof setTimeout> | null;
  /** Counts the loads started, so that an answer to a superseded one is dropped. */
  attempt: number;
}

/** `setId`: a channel's 7TV set, whose live changes are followed. */
type Outcome = { ok: true; value: CommunityEmote[] | BadgeMap | CheermoteMap; setId?: string } | { ok: false; reason: string };

/** Why a load failed, for its one log line. */
function failureOf(answer: ServiceAnswer): string {
  if (answer.status !== null && (answer.status < 200 || answer.status > 299)) return `status ${answer.status}`;
  return answer.ok ? "unreadable answer" : answer.reason;
}

const isSuccess = (answer: ServiceAnswer): answer is Extract<ServiceAnswer, { ok: true }> =>
  answer.ok && answer.status >= 200 && answer.status <= 299;

const failed = (reason: string): Outcome => ({ ok: false, reason });

export class ChatDecorations {
  private static instance: ChatDecorations | null = null;

  static getInstance(): ChatDecorations {
    ChatDecorations.instance ??= new ChatDecorations({ liveSets: new SevenTvLive() });
    return ChatDecorations.instance;
  }

  private readonly hosts: DecorationHosts;
  private readonly settings: ChatSettingsStore;
  private readonly helix: HelixClient;
  private enabled: EnabledServices;
  private showUnlisted: boolean;
  private accessToken: string | null = null;
  private disposed = false;
  private readonly stopSettings: () => void;

  /** Every load, global and per channel, by `slotKey`. */
  private readonly slots = new Map<string, Slot>();
  /** Channels whose last chat went, with the timer that frees their loads. */
  private readonly releases = new Map<string, ReturnType<typeof setTimeout>>();

  /** Each channel's followed 7TV set, with the operation that stops following it. */
  private readonly liveSets = new Map<string, { setId: string; stop: () => void }>();

  private readonly watchers = new Map<string, Set<() => void>>();
  private readonly snapshots = new Map<string, ChannelDecor>();

  constructor(private readonly deps: ChatDecorationsDeps = {}) {
    this.hosts = {
      helix: helixUrl,
      sevenTv: sevenTvUrl,
      bttv: bttvUrl,
      bttvCdn: bttvCdnUrl,
      ffz: ffzUrl,
      ...deps.hosts,
    };
    this.helix = createHelixClient({
      fetch: deps.fetch,
      helixUrl: this.hosts.helix,
      clientId: deps.clientId,
      timeoutMs: deps.timeoutMs,
      maxBytes: deps.maxBytes,
    });
    this.settings = deps.settings ?? chatSettings();
    this.enabled = this.settings.get().services;
    this.showUnlisted = this.settings.get().showUnlistedSevenTv;
    this.stopSettings = this.settings.subscribe(() => this.settingsChanged());
  }

  /**
   * Starts whatever the channel still lacks (a failed load is tried again here) and
   * calls `onChange` whenever its decor changes, until the returned operation is called.
   * Badges need a token; without one only the community emotes load.
   */
  watch(channelId: string, accessToken: string | null, onChange: () => void): () => void {
    if (this.disposed) return () => {};
    if (accessToken) this.accessToken = accessToken;
    const release = this.releases.get(channelId);
    if (release !== undefined) {
      clearTimeout(release);
      this.releases.delete(channelId);
    }
    let set = this.watchers.get(channelId);
    if (!set) {
      set = new Set();
      this.watchers.set(channelId, set);
    }
    set.add(onChange);
    this.ensureLoads(channelId);
    return () => {
      const current = this.watchers.get(channelId);
      if (!current?.delete(onChange) || current.size > 0) return;
      this.watchers.delete(channelId);
      // The snapshot stays until the channel is freed: a view that watches again at
      // once (its token was renewed) gets the same decor, and its feed does not
      // prepare every line and rebuild every row for nothing.
      if (this.disposed) return;
      this.releases.set(
        channelId,
        setTimeout(() => this.release(channelId), this.deps.releaseAfterMs ?? RELEASE_AFTER_MS),
      );
    };
  }

  /** The channel's decor as loaded so far; the same object until something changes. */
  getDecor(channelId: string): ChannelDecor {
    let decor = this.snapshots.get(channelId);
    if (!decor) {
      decor = this.build(channelId);
      // Only watched channels are stored (until they are freed); others are built again on each call.
      if (this.watchers.has(channelId)) this.snapshots.set(channelId, decor);
    }
    return decor;
  }

  /** Stops every timer and drops every load; answers still on their way are ignored. */
  dispose(): void {
    this.disposed = true;
    this.stopSettings();
    for (const slot of this.slots.values()) if (slot.retry !== null) clearTimeout(slot.retry);
    for (const timer of this.releases.values()) clearTimeout(timer);
    for (const live of this.liveSets.values()) live.stop();
    this.liveSets.clear();
    this.slots.clear();
    this.releases.clear();
    this.watchers.clear();
    this.snapshots.clear();
    if (ChatDecorations.instance === this) ChatDecorations.instance = null;
  }

  /** Timers the store holds now: retries and releases. */
  pendingTimers(): number {
    let count = this.releases.size;
    for (const slot of this.slots.values()) if (slot.retry !== null) count += 1;
    return count;
  }

  private settingsChanged(): void {
    const { services, showUnlistedSevenTv } = this.settings.get();
    if (services === this.enabled && showUnlistedSevenTv === this.showUnlisted) return;
    this.enabled = services;
    this.showUnlisted = showUnlistedSevenTv;
    for (const channelId of this.watchers.keys()) this.ensureLoads(channelId);
    this.changed(null);
  }

  /** Frees a channel no chat shows any more: its loads, with their retry timers. */
  private release(channelId: string): void {
    this.releases.delete(channelId);
    if (this.watchers.has(channelId)) return;
    this.followSet(channelId, undefined);
    this.snapshots.delete(channelId);
    for (const [key, slot] of this.slots) {
      if (slot.scope !== channelId) continue;
      if (slot.retry !== null) clearTimeout(slot.retry);
      this.slots.delete(key);
    }
  }

  // ---- Loading ----

  private ensureLoads(channelId: string): void {
    const kinds: SlotKind[] = EMOTE_SERVICES.filter((service) => this.enabled[service]);
    if (this.accessToken) kinds.push("badges", "cheermotes");
    for (const kind of kinds) {
      // A channel's cheermotes answer holds the global ones too: one load per channel.
      for (const scope of kind === "cheermotes" ? [channelId] : [GLOBAL, channelId]) {
        const slot = this.slots.get(slotKey(kind, scope));
        if (slot === undefined || slot.state === "failed") this.load(kind, scope);
      }
    }
  }

  /** Whether anything still needs the load: a chat shows its channel, and its service is on. */
  private wanted(kind: SlotKind, scope: Scope): boolean {
    if (this.disposed) return false;
    if (isTwitchKind(kind) ? this.accessToken === null : !this.enabled[kind as EmoteService]) return false;
    return scope === GLOBAL ? this.watchers.size > 0 : this.watchers.has(scope);
  }

  private load(kind: SlotKind, scope: Scope): void {
    const key = slotKey(kind, scope);
    let slot = this.slots.get(key);
    if (!slot) {
      slot = { kind, scope, state: "loading", value: null, failures: 0, retry: null, attempt: 0 };
      this.slots.set(key, slot);
    }
    if (slot.retry !== null) clearTimeout(slot.retry);
    slot.retry = null;
    slot.state = "loading";
    const attempt = ++slot.attempt;
    const own = slot;
    void this.fetchSlot(kind, scope).then((outcome) => {
      // Released, disposed or started again meanwhile: this answer is nobody's.
      if (this.slots.get(key) !== own || own.attempt !== attempt) return;
      if (outcome.ok) {
        own.state = "done";
        own.value = outcome.value;
        own.failures = 0;
        if (kind === "seventv" && scope !== GLOBAL) this.followSet(scope, outcome.setId);
        this.changed(scope === GLOBAL ? null : scope);
        return;
      }
      const where = scope === GLOBAL ? (kind === "badges" ? "global" : "global emotes") : `channel ${scope}`;
      if (kind === "badges") console.warn("Chat badges unavailable:", where, outcome.reason);
      else if (kind === "cheermotes") console.warn("Cheermotes unavailable:", where, outcome.reason);
      else console.warn("Emote service unavailable:", SERVICE_LABELS[kind], where, outcome.reason);
      own.state = "failed";
      own.failures += 1;
      const delay = Math.min((this.deps.retryMs ?? RETRY_FIRST_MS) * 2 ** (own.failures - 1), RETRY_MAX_MS);
      own.retry = setTimeout(() => {
        own.retry = null;
        if (this.slots.get(key) === own && own.state === "failed" && this.wanted(kind, scope)) this.load(kind, scope);
      }, delay);
    });
  }

  private fetchSlot(kind: SlotKind, scope: Scope): Promise<Outcome> {
    if (kind === "badges") return this.fetchBadges(scope);
    if (kind === "cheermotes") return this.fetchCheermotes(scope);
    return this.fetchEmotes(EMOTE_SOURCES[kind], scope);
  }

  private get(url: string): Promise<ServiceAnswer> {
    return fetchServiceJson(url, { fetch: this.deps.fetch, timeoutMs: this.deps.timeoutMs, maxBytes: this.deps.maxBytes });
  }

  private async fetchEmotes(source: EmoteSource, scope: Scope): Promise<Outcome> {
    const hosts = this.hosts;
    if (scope === GLOBAL) {
      const answer = await this.get(source.globalUrl(hosts));
      return isSuccess(answer) ? { ok: true, value: source.parseGlobal(answer.body, hosts) } : failed(failureOf(answer));
    }
    let answer = await this.get(source.channelUrl(hosts, scope));
    let parse = (body: unknown) => source.parseChannel(body, hosts);
    let setId: string | undefined;
    for (;;) {
      // The services answer 404 for a channel (or a set) they hold nothing for.
      if (answer.status === 404) return { ok: true, value: [] };
      if (!isSuccess(answer)) return failed(failureOf(answer));
      const parsed = parse(answer.body);
      if (parsed.kind === "emotes") return { ok: true, value: parsed.emotes, setId };
      // 7TV names the channel's set by id; the set is a second load, and the last.
      const next = parsed;
      setId = next.setId;
      answer = await this.get(next.url);
      parse = (body) => ({ kind: "emotes", emotes: next.parse(body) });
    }
  }

  private fetchBadges(scope: Scope): Promise<Outcome> {
    const path = scope === GLOBAL ? "/helix/chat/badges/global" : "/helix/chat/badges";
    const query = scope === GLOBAL ? undefined : { broadcaster_id: scope };
    return this.fetchTwitch(path, query, parseBadgeSets);
  }

  private fetchCheermotes(scope: Scope): Promise<Outcome> {
    return this.fetchTwitch("/helix/bits/cheermotes", { broadcaster_id: scope }, parseCheermotes);
  }

  private async fetchTwitch(
    path: string,
    query: Record<string, string> | undefined,
    parse: (body: unknown) => BadgeMap | CheermoteMap | null,
  ): Promise<Outcome> {
    try {
      // An expired token is renewed once for the whole page, as for every Helix call.
      const response = await this.helix(path, { query, token: this.accessToken });
      if (!response.ok) return failed(`status ${response.status}`);
      let body: unknown;
      try {
        body = await response.json();
      } catch {
        return failed("answer is not JSON");
      }
      const value = parse(body);
      return value === null ? failed("unreadable answer") : { ok: true, value };
    } catch (failure) {
      return failed(failure instanceof Error ? failure.message : String(failure));
    }
  }

  // ---- 7TV's live changes ----

  /** Follows the channel's 7TV set (none: stops following), once per set. */
  private followSet(channelId: string, setId: string | undefined): void {
    const current = this.liveSets.get(channelId);
    if (current?.setId === setId) return;
    current?.stop();
    this.liveSets.delete(channelId);
    if (setId === undefined || !this.deps.liveSets) return;
    const stop = this.deps.liveSets.watch(setId, (event) => this.liveChange(channelId, setId, event));
    this.liveSets.set(channelId, { setId, stop });
  }

  private liveChange(channelId: string, setId: string, event: LiveSetEvent): void {
    const key = slotKey("seventv", channelId);
    const slot = this.slots.get(key);
    if (!slot || slot.state !== "done" || !Array.isArray(slot.value) || this.liveSets.get(channelId)?.setId !== setId) return;
    if (event.kind === "changes") {
      slot.value = applyEmoteSetChanges(slot.value, event.changes, MAX_EMOTES_PER_LIST);
      this.changed(channelId);
      return;
    }
    // Changes were missed: the set is loaded again, and what it had stays drawn meanwhile.
    const attempt = ++slot.attempt;
    void this.fetchSlot("seventv", channelId).then((outcome) => {
      if (this.slots.get(key) !== slot || slot.attempt !== attempt || !outcome.ok) return;
      slot.value = outcome.value;
      this.followSet(channelId, outcome.setId);
      this.changed(channelId);
    });
  }

  private emotes(kind: EmoteService, scope: Scope): CommunityEmote[] {
    const slot = this.slots.get(slotKey(kind, scope));
    return slot?.state === "done" && Array.isArray(slot.value) ? slot.value : [];
  }

  private badges(scope: Scope): BadgeMap | null {
    const slot = this.slots.get(slotKey("badges", scope));
    return slot?.state === "done" && slot.value instanceof Map ? (slot.value as BadgeMap) : null;
  }

  private cheermotes(scope: Scope): CheermoteMap | null {
    const slot = this.slots.get(slotKey("cheermotes", scope));
    return slot?.state === "done" && slot.value instanceof Map ? (slot.value as CheermoteMap) : null;
  }

  // ---- Snapshots ----

  /** Drops the snapshots a completed load or a setting changed and tells their watchers. */
  private changed(channelId: string | null): void {
    const affected = channelId === null ? [...this.watchers.keys()] : this.watchers.has(channelId) ? [channelId] : [];
    // Kept snapshots of channels no one watches just now go too.
    if (channelId === null) this.snapshots.clear();
    else this.snapshots.delete(channelId);
    for (const id of affected) for (const listener of [...(this.watchers.get(id) ?? [])]) listener();
  }

  /** The emotes the settings let through: 7TV's unlisted ones only when asked for. */
  private shown(emotes: CommunityEmote[]): CommunityEmote[] {
    return this.showUnlisted || !emotes.some((e) => e.unlisted) ? emotes : emotes.filter((e) => !e.unlisted);
  }

  private build(channelId: string): ChannelDecor {
    const channelLists: CommunityEmote[][] = [];
    const globalLists: CommunityEmote[][] = [];
    const sections: EmoteSection[] = [];
    for (const service of EMOTE_SERVICES) {
      if (!this.enabled[service]) continue;
      const own = this.shown(this.emotes(service, channelId));
      const global = this.shown(this.emotes(service, GLOBAL));
      channelLists.push(own);
      globalLists.push(global);
      const emotes = uniqueByName([own, global]);
      if (emotes.length > 0) sections.push({ service, emotes });
    }
    const emotes = new Map<string, CommunityEmote>();
    for (const list of [...channelLists, ...globalLists]) {
      for (const emote of list) if (!emotes.has(emote.name)) emotes.set(emote.name, emote);
    }
    const globalBadges = this.badges(GLOBAL);
    const channelBadges = this.badges(channelId);
    const badges = !channelBadges ? (globalBadges ?? new Map()) : new Map([...(globalBadges ?? []), ...channelBadges]);
    const cheermotes = this.cheermotes(channelId);
    if (emotes.size === 0 && badges.size === 0 && cheermotes === null) return EMPTY_DECOR;
    return cheermotes === null ? { emotes, badges, sections } : { emotes, badges, sections, cheermotes };
  }
}

function uniqueByName(lists: CommunityEmote[][]): CommunityEmote[] {
  const seen = new Set<string>();
  const result: CommunityEmote[] = [];
  for (const list of lists) {
    for (const emote of list) {
      if (seen.has(emote.name)) continue;
      seen.add(emote.name);
      result.push(emote);
    }
  }
  return result;
}
