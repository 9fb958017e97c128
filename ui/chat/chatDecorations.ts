// The page's one store of what chat shows beyond Twitch's own fragments: chat badges
// and the community emote sets. Global sets load once per page, a channel's once per
// channel, and every feed and picker of that channel shares them. Loads never hold up
// chat: a feed prepares each message with whatever is loaded when it arrives, and
// prepares its held messages again once when a load completes.
import { badgeKey, parseBadgeSets, type BadgeImage, type BadgeMap } from "./chatBadges";
import {
  EMOTE_SERVICES,
  SERVICE_LABELS,
  parseBttvGlobal,
  parseBttvUser,
  parseFfzGlobal,
  parseFfzRoom,
  parseSevenTvSet,
  parseSevenTvUser,
  type CommunityEmote,
  type EmoteService,
} from "./communityEmotes";
import { chatSettings, type ChatSettingsStore, type EnabledServices } from "./chatSettings";
import { fetchServiceJson, type ServiceAnswer } from "./serviceFetch";
import { helixHeaders, renewHelixToken } from "../lib/helix";
import { bttvCdnUrl, bttvUrl, ffzUrl, helixUrl, sevenTvUrl, twitchClientId } from "../lib/settings";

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
}

export const EMPTY_DECOR: ChannelDecor = { emotes: new Map(), badges: new Map(), sections: [] };

export function findBadge(decor: ChannelDecor, setId: string, id: string): BadgeImage | undefined {
  return decor.badges.get(badgeKey(setId, id));
}

type Load<T> = { state: "loading" } | { state: "done"; value: T } | { state: "failed" };

/**
 * A failed load is tried again after this long while its channel is shown, then after
 * twice as long each time up to RETRY_MAX_MS; showing the channel anew tries at once.
 * A service that was only slow (or a page too busy to hear its answer in time) comes
 * back by itself.
 */
export const RETRY_FIRST_MS = 30_000;
export const RETRY_MAX_MS = 15 * 60_000;

export interface DecorationHosts {
  helix: string;
  sevenTv: string;
  bttv: string;
  bttvCdn: string;
  ffz: string;
}

export interface ChatDecorationsDeps {
  fetch?: typeof fetch;
  /** The user's chat settings: which services, and whether 7TV's unlisted emotes are drawn. */
  settings?: ChatSettingsStore;
  hosts?: Partial<DecorationHosts>;
  clientId?: string;
  timeoutMs?: number;
  /** The first retry delay; later ones double, up to RETRY_MAX_MS. */
  retryMs?: number;
}

/** Why a load failed, for its one log line. */
function failureOf(answer: ServiceAnswer): string {
  if (answer.status !== null && (answer.status < 200 || answer.status > 299)) return `status ${answer.status}`;
  return answer.ok ? "unreadable answer" : answer.reason;
}

const isSuccess = (answer: ServiceAnswer): answer is Extract<ServiceAnswer, { ok: true }> =>
  answer.ok && answer.status >= 200 && answer.status <= 299;

export class ChatDecorations {
  private static instance: ChatDecorations | null = null;

  static getInstance(): ChatDecorations {
    ChatDecorations.instance ??= new ChatDecorations();
    return ChatDecorations.instance;
  }

  private readonly hosts: DecorationHosts;
  private readonly settings: ChatSettingsStore;
  private enabled: EnabledServices;
  private showUnlisted: boolean;
  private accessToken: string | null = null;

  private readonly globalEmotes = new Map<EmoteService, Load<CommunityEmote[]>>();
  /** By `${service}:${channel id}`. */
  private readonly channelEmotes = new Map<string, Load<CommunityEmote[]>>();
  private globalBadges: Load<BadgeMap> | null = null;
  private readonly channelBadges = new Map<string, Load<BadgeMap>>();
  /** Failures in a row, by load. */
  private readonly failures = new Map<string, number>();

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
    this.settings = deps.settings ?? chatSettings();
    this.enabled = this.settings.get().services;
    this.showUnlisted = this.settings.get().showUnlistedSevenTv;
    this.settings.subscribe(() => this.settingsChanged());
  }

  /**
   * Starts whatever the channel still lacks (a failed load is tried again here) and
   * calls `onChange` whenever its decor changes, until the returned operation is called.
   * Badges need a token; without one only the community emotes load.
   */
  watch(channelId: string, accessToken: string | null, onChange: () => void): () => void {
    if (accessToken) this.accessToken = accessToken;
    let set = this.watchers.get(channelId);
    if (!set) {
      set = new Set();
      this.watchers.set(channelId, set);
    }
    set.add(onChange);
    this.ensureLoads(channelId);
    return () => {
      const current = this.watchers.get(channelId);
      if (!current) return;
      current.delete(onChange);
      if (current.size === 0) {
        this.watchers.delete(channelId);
        this.snapshots.delete(channelId);
      }
    };
  }

  /** The channel's decor as loaded so far; the same object until something changes. */
  getDecor(channelId: string): ChannelDecor {
    let decor = this.snapshots.get(channelId);
    if (!decor) {
      decor = this.build(channelId);
      // Only watched channels are kept; others are built again on each call.
      if (this.watchers.has(channelId)) this.snapshots.set(channelId, decor);
    }
    return decor;
  }

  private settingsChanged(): void {
    const { services, showUnlistedSevenTv } = this.settings.get();
    if (services === this.enabled && showUnlistedSevenTv === this.showUnlisted) return;
    this.enabled = services;
    this.showUnlisted = showUnlistedSevenTv;
    for (const channelId of this.watchers.keys()) this.ensureLoads(channelId);
    this.changed(null);
  }

  // ---- Loading ----

  private get(url: string, headers?: Record<string, string>): Promise<ServiceAnswer> {
    return fetchServiceJson(url, { headers, fetch: this.deps.fetch, timeoutMs: this.deps.timeoutMs });
  }

  private ensureLoads(channelId: string): void {
    for (const service of EMOTE_SERVICES) {
      if (!this.enabled[service]) continue;
      if (!isUsable(this.globalEmotes.get(service))) this.loadGlobalEmotes(service);
      if (!isUsable(this.channelEmotes.get(`${service}:${channelId}`))) this.loadChannelEmotes(service, channelId);
    }
    const token = this.accessToken;
    if (!token) return;
    if (!isUsable(this.globalBadges)) this.loadGlobalBadges(token);
    if (!isUsable(this.channelBadges.get(channelId))) this.loadChannelBadges(token, channelId);
  }

  /**
   * Counts a failure of the load `key` and arms its retry: `again` runs after the
   * delay unless the load has started again meanwhile or nothing needs it any more.
   */
  private retryLater(key: string, wanted: () => boolean, stillFailed: () => boolean, again: () => void): void {
    const count = (this.failures.get(key) ?? 0) + 1;
    this.failures.set(key, count);
    const delay = Math.min((this.deps.retryMs ?? RETRY_FIRST_MS) * 2 ** (count - 1), RETRY_MAX_MS);
    setTimeout(() => {
      if (stillFailed() && wanted()) again();
    }, delay);
  }

  private succeeded(key: string): void {
    this.failures.delete(key);
  }

  private loadGlobalEmotes(service: EmoteService): void {
    this.globalEmotes.set(service, { state: "loading" });
    const { sevenTv, bttv, bttvCdn, ffz } = this.hosts;
    const request =
      service === "seventv"
        ? this.get(`${sevenTv}/v3/emote-sets/global`).then(
            (a) => [a, isSuccess(a) ? parseSevenTvSet(a.body, sevenTv) : null] as const,
          )
        : service === "bttv"
          ? this.get(`${bttv}/3/cached/emotes/global`).then(
              (a) => [a, isSuccess(a) ? parseBttvGlobal(a.body, bttvCdn) : null] as const,
            )
          : this.get(`${ffz}/v1/set/global`).then((a) => [a, isSuccess(a) ? parseFfzGlobal(a.body, ffz) : null] as const);
    void request.then(([answer, emotes]) => {
      if (emotes === null) {
        console.warn("Emote service unavailable:", SERVICE_LABELS[service], "global emotes", failureOf(answer));
        this.globalEmotes.set(service, { state: "failed" });
        this.retryLater(
          `global:${service}`,
          () => this.watchers.size > 0 && this.enabled[service],
          () => this.globalEmotes.get(service)?.state === "failed",
          () => this.loadGlobalEmotes(service),
        );
        return;
      }
      this.succeeded(`global:${service}`);
      this.globalEmotes.set(service, { state: "done", value: emotes });
      this.changed(null);
    });
  }

  private loadChannelEmotes(service: EmoteService, channelId: string): void {
    const key = `${service}:${channelId}`;
    this.channelEmotes.set(key, { state: "loading" });
    const { sevenTv, bttv, bttvCdn, ffz } = this.hosts;
    const id = encodeURIComponent(channelId);
    const [url, parse] =
      service === "seventv"
        ? [`${sevenTv}/v3/users/twitch/${id}`, (body: unknown) => parseSevenTvUser(body, sevenTv)]
        : service === "bttv"
          ? [`${bttv}/3/cached/users/twitch/${id}`, (body: unknown) => parseBttvUser(body, bttvCdn)]
          : [`${ffz}/v1/room/id/${id}`, (body: unknown) => parseFfzRoom(body, ffz)];
    // 7TV names the channel's set by id; the set is a second request.
    const twoStep = async (): Promise<[ServiceAnswer, CommunityEmote[]]> => {
      const answer = await this.get(url);
      if (!isSuccess(answer)) return [answer, []];
      const parsed = parse(answer.body);
      if (Array.isArray(parsed)) return [answer, parsed];
      if (parsed.kind === "emotes") return [answer, parsed.emotes];
      if (parsed.kind === "none") return [answer, []];
      const set = await this.get(`${sevenTv}/v3/emote-sets/${encodeURIComponent(parsed.setId)}`);
      return [set, isSuccess(set) ? parseSevenTvSet(set.body, sevenTv) : []];
    };
    void twoStep().then(([answer, emotes]) => {
      // The services answer 404 for a channel that has no emotes with them.
      if (answer.status === 404) {
        this.channelEmotes.set(key, { state: "done", value: [] });
        return;
      }
      if (!isSuccess(answer)) {
        console.warn("Emote service unavailable:", SERVICE_LABELS[service], `channel ${channelId}`, failureOf(answer));
        this.channelEmotes.set(key, { state: "failed" });
        this.retryLater(
          key,
          () => this.watchers.has(channelId) && this.enabled[service],
          () => this.channelEmotes.get(key)?.state === "failed",
          () => this.loadChannelEmotes(service, channelId),
        );
        return;
      }
      this.succeeded(key);
      this.channelEmotes.set(key, { state: "done", value: emotes });
      this.changed(channelId);
    });
  }

  private async loadBadges(token: string, path: string, what: string): Promise<BadgeMap | null> {
    const attempt = (current: string) =>
      this.get(`${this.hosts.helix}${path}`, helixHeaders(current, this.deps.clientId ?? twitchClientId));
    let answer = await attempt(token);
    // An expired token is renewed once for the whole page, as for every Helix call.
    if (answer.status === 401) {
      const renewed = await renewHelixToken(token);
      if (renewed && renewed !== token) {
        this.accessToken = renewed;
        answer = await attempt(renewed);
      }
    }
    const badges = isSuccess(answer) ? parseBadgeSets(answer.body) : null;
    if (badges === null) console.warn("Chat badges unavailable:", what, failureOf(answer));
    return badges;
  }

  private loadGlobalBadges(token: string): void {
    this.globalBadges = { state: "loading" };
    void this.loadBadges(token, "/helix/chat/badges/global", "global").then((badges) => {
      this.globalBadges = badges ? { state: "done", value: badges } : { state: "failed" };
      if (badges) {
        this.succeeded("badges:global");
        this.changed(null);
        return;
      }
      this.retryLater(
        "badges:global",
        () => this.watchers.size > 0 && this.accessToken !== null,
        () => this.globalBadges?.state === "failed",
        () => this.loadGlobalBadges(this.accessToken!),
      );
    });
  }

  private loadChannelBadges(token: string, channelId: string): void {
    this.channelBadges.set(channelId, { state: "loading" });
    const query = new URLSearchParams({ broadcaster_id: channelId });
    void this.loadBadges(token, `/helix/chat/badges?${query.toString()}`, `channel ${channelId}`).then((badges) => {
      this.channelBadges.set(channelId, badges ? { state: "done", value: badges } : { state: "failed" });
      if (badges) {
        this.succeeded(`badges:${channelId}`);
        this.changed(channelId);
        return;
      }
      this.retryLater(
        `badges:${channelId}`,
        () => this.watchers.has(channelId) && this.accessToken !== null,
        () => this.channelBadges.get(channelId)?.state === "failed",
        () => this.loadChannelBadges(this.accessToken!, channelId),
      );
    });
  }

  // ---- Snapshots ----

  /** Drops the snapshots a completed load or a setting changed and tells their watchers. */
  private changed(channelId: string | null): void {
    const affected = channelId === null ? [...this.watchers.keys()] : this.watchers.has(channelId) ? [channelId] : [];
    for (const id of affected) this.snapshots.delete(id);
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
      const own = this.shown(valueOf(this.channelEmotes.get(`${service}:${channelId}`)) ?? []);
      const global = this.shown(valueOf(this.globalEmotes.get(service)) ?? []);
      channelLists.push(own);
      globalLists.push(global);
      const emotes = uniqueByName([own, global]);
      if (emotes.length > 0) sections.push({ service, emotes });
    }
    const emotes = new Map<string, CommunityEmote>();
    for (const list of [...channelLists, ...globalLists]) {
      for (const emote of list) if (!emotes.has(emote.name)) emotes.set(emote.name, emote);
    }
    const globalBadges = valueOf(this.globalBadges ?? undefined);
    const channelBadges = valueOf(this.channelBadges.get(channelId));
    const badges = !channelBadges ? (globalBadges ?? new Map()) : new Map([...(globalBadges ?? []), ...channelBadges]);
    if (emotes.size === 0 && badges.size === 0) return EMPTY_DECOR;
    return { emotes, badges, sections };
  }
}

function isUsable<T>(load: Load<T> | undefined | null): boolean {
  return load !== undefined && load !== null && load.state !== "failed";
}

function valueOf<T>(load: Load<T> | undefined): T | null {
  return load?.state === "done" ? load.value : null;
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
