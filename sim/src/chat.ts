// Chat messages: turning a text into the service's fragments, and a seeded
// generator that makes believable chat for each channel.

import { randomUUID } from "node:crypto";
import { communityNamesIn } from "./communityWorld";
import type { Rng } from "./rng";
import { emotesUsableIn, type SimAccount, type SimEmote, type World } from "./world";

export type Fragment = {
  type: "text" | "emote" | "mention" | "cheermote";
  text: string;
  cheermote: { prefix: string; bits: number; tier: number } | null;
  emote: { id: string; emote_set_id: string; owner_id: string; format: string[] } | null;
  mention: { user_id: string; user_login: string; user_name: string } | null;
};

export type Badge = { set_id: string; id: string; info: string };

export type ChatEvent = {
  broadcaster_user_id: string;
  broadcaster_user_login: string;
  broadcaster_user_name: string;
  /** Set on a Shared Chat copy: the channel the message was sent in. */
  source_broadcaster_user_id: string | null;
  source_broadcaster_user_login: string | null;
  source_broadcaster_user_name: string | null;
  chatter_user_id: string;
  chatter_user_login: string;
  chatter_user_name: string;
  message_id: string;
  source_message_id: string | null;
  /** Set during a Shared Chat session: whether the message stayed in its own channel. */
  is_source_only: boolean | null;
  message: { text: string; fragments: Fragment[] };
  color: string;
  badges: Badge[];
  source_badges: Badge[] | null;
  message_type: string;
  cheer: { bits: number } | null;
  reply: Record<string, string> | null;
  channel_points_custom_reward_id: string | null;
  channel_points_animation_id: string | null;
};

const CHEER_PATTERN = /^(cheer)(\d+)$/i;

function cheerTier(bits: number): number {
  if (bits >= 10_000) return 10_000;
  if (bits >= 5_000) return 5_000;
  if (bits >= 1_000) return 1_000;
  if (bits >= 100) return 100;
  return 1;
}

function emoteFragment(e: SimEmote): Fragment {
  return {
    type: "emote",
    text: e.name,
    cheermote: null,
    emote: { id: e.id, emote_set_id: e.emote_set_id, owner_id: e.owner_id, format: e.format },
    mention: null,
  };
}

const textFragment = (text: string): Fragment => ({ type: "text", text, cheermote: null, emote: null, mention: null });

/**
 * Splits a message into fragments the way the service does: emote names,
 * @mentions of existing users and cheers become their own fragments, and
 * everything between them (blanks included) stays as text.
 */
export function fragmentsFor(world: World, emotes: SimEmote[], text: string): { fragments: Fragment[]; bits: number } {
  const byName = new Map(emotes.map((e) => [e.name, e]));
  const fragments: Fragment[] = [];
  let bits = 0;
  let pending = "";
  const flush = () => {
    if (pending !== "") fragments.push(textFragment(pending));
    pending = "";
  };
  const words = text.split(" ");
  words.forEach((word, i) => {
    const sep = i < words.length - 1 ? " " : "";
    const emote = byName.get(word);
    const mentioned = word.startsWith("@") ? world.byLogin.get(word.slice(1).toLowerCase()) : undefined;
    const cheer = CHEER_PATTERN.exec(word);
    if (emote) {
      flush();
      fragments.push(emoteFragment(emote));
    } else if (mentioned) {
      flush();
      fragments.push({
        type: "mention",
        text: word,
        cheermote: null,
        emote: null,
        mention: { user_id: mentioned.id, user_login: mentioned.login, user_name: mentioned.display_name },
      });
    } else if (cheer && Number(cheer[2]) > 0) {
      flush();
      const amount = Number(cheer[2]);
      bits += amount;
      fragments.push({
        type: "cheermote",
        text: word,
        cheermote: { prefix: cheer[1]!.toLowerCase(), bits: amount, tier: cheerTier(amount) },
        emote: null,
        mention: null,
      });
    } else {
      pending += word;
    }
    pending += sep;
  });
  flush();
  return { fragments, bits };
}

/** Normalises fragments given by a test, filling in the keys the service always sends. */
export function normaliseFragments(input: unknown): Fragment[] | null {
  if (!Array.isArray(input)) return null;
  return input.map((raw) => {
    const f = (typeof raw === "object" && raw !== null ? raw : {}) as Partial<Fragment>;
    return {
      type: f.type ?? "text",
      text: typeof f.text === "string" ? f.text : "",
      cheermote: f.cheermote ?? null,
      emote: f.emote ?? null,
      mention: f.mention ?? null,
    };
  });
}

/** Normalises badges given by a test; null when they are not a list of {set_id, id}. */
export function normaliseBadges(input: unknown): Badge[] | null {
  if (!Array.isArray(input)) return null;
  const badges: Badge[] = [];
  for (const raw of input) {
    const b = (typeof raw === "object" && raw !== null ? raw : {}) as Partial<Badge>;
    if (typeof b.set_id !== "string" || typeof b.id !== "string") return null;
    badges.push({ set_id: b.set_id, id: b.id, info: typeof b.info === "string" ? b.info : "" });
  }
  return badges;
}

export function badgesFor(channel: SimAccount, chatter: SimAccount, rng: Rng | null): Badge[] {
  if (chatter.id === channel.id) return [{ set_id: "broadcaster", id: "1", info: "" }];
  if (!rng) return [];
  const badges: Badge[] = [];
  if (rng.chance(0.08)) badges.push({ set_id: "moderator", id: "1", info: "" });
  else if (rng.chance(0.05)) badges.push({ set_id: "vip", id: "1", info: "" });
  if (rng.chance(0.4)) {
    const months = rng.int(1, 60);
    const tier = [0, 3, 6, 9, 12, 24, 36, 48].filter((m) => m <= months).pop() ?? 0;
    badges.push({ set_id: "subscriber", id: String(tier), info: String(months) });
  }
  if (rng.chance(0.1)) badges.push({ set_id: "premium", id: "1", info: "" });
  if (rng.chance(0.05)) badges.push({ set_id: "bits", id: String(rng.pick([100, 1000, 5000])), info: "" });
  return badges;
}

export type ChatInput = {
  channel: SimAccount;
  chatter: SimAccount;
  text: string;
  fragments?: Fragment[];
  /** Emotes the chatter may use beyond the channel's and the globals. */
  extraEmotes?: SimEmote[];
  badges?: Badge[];
  messageType?: string;
  reply?: Record<string, string> | null;
};

export function buildChatEvent(world: World, input: ChatInput): ChatEvent {
  const { channel, chatter } = input;
  const parsed = input.fragments
    ? { fragments: input.fragments, bits: input.fragments.reduce((sum, f) => sum + (f.cheermote?.bits ?? 0), 0) }
    : fragmentsFor(world, [...emotesUsableIn(world, channel), ...(input.extraEmotes ?? [])], input.text);
  const text = input.fragments ? input.fragments.map((f) => f.text).join("") : input.text;
  return {
    broadcaster_user_id: channel.id,
    broadcaster_user_login: channel.login,
    broadcaster_user_name: channel.display_name,
    source_broadcaster_user_id: null,
    source_broadcaster_user_login: null,
    source_broadcaster_user_name: null,
    chatter_user_id: chatter.id,
    chatter_user_login: chatter.login,
    chatter_user_name: chatter.display_name,
    message_id: randomUUID(),
    source_message_id: null,
    is_source_only: null,
    message: { text, fragments: parsed.fragments },
    color: chatter.color,
    badges: input.badges ?? badgesFor(channel, chatter, null),
    source_badges: null,
    message_type: input.messageType ?? "text",
    cheer: parsed.bits > 0 ? { bits: parsed.bits } : null,
    reply: input.reply ?? null,
    channel_points_custom_reward_id: input.messageType === "channel_points_highlighted" ? randomUUID() : null,
    // A Power-up's message effect is named by its animation; "simmer" is one of Twitch's.
    channel_points_animation_id: input.messageType === "power_ups_message_effect" ? "simmer" : null,
  };
}

// A word list, packed by hand for the formatter to leave alone.
// prettier-ignore
const WORDS = [
  "hello", "hi", "lol", "nice", "wow", "gg", "what", "is", "that", "this", "run", "so", "good", "clean", "play", "chat", "the", "boss",
  "again", "first", "time", "here", "love", "it", "song", "name", "?", "!", "no", "way", "let's", "go", "close", "one", "huge", "pog",
  "from", "Berlin", "tonight", "build", "looks", "great", "how", "long", "stream", "today", "back", "just", "got", "home",
];
const EXTRAS = [
  "🎉",
  "😂",
  "👀",
  "こんにちは",
  "¿qué?",
  "très bien",
  "<script>alert(1)</script>",
  "a_very_long_word_without_any_break_at_all_to_test_wrapping_in_narrow_chat_columns",
];

/** A chatter's recent lines per channel, so that some generated messages can be replies. */
export type Recent = { event: ChatEvent }[];

/** The `reply` object of a message answering `parent`, as the service fills it in. */
export function replyTo(parent: ChatEvent): Record<string, string> {
  return {
    parent_message_id: parent.message_id,
    parent_message_body: parent.message.text,
    parent_user_id: parent.chatter_user_id,
    parent_user_name: parent.chatter_user_name,
    parent_user_login: parent.chatter_user_login,
    thread_message_id: parent.reply?.thread_message_id ?? parent.message_id,
    thread_user_id: parent.reply?.thread_user_id ?? parent.chatter_user_id,
    thread_user_name: parent.reply?.thread_user_name ?? parent.chatter_user_name,
    thread_user_login: parent.reply?.thread_user_login ?? parent.chatter_user_login,
  };
}

/** Makes one believable chat message for a channel; deterministic for a given generator. */
export function generateChat(world: World, channel: SimAccount, rng: Rng, recent: Recent): ChatEvent {
  const chatter = rng.pick(world.chatters);
  const emotes = emotesUsableIn(world, channel);
  // Community emotes are plain words to Twitch; in busy chats they are about as
  // common as Twitch's own, and now and then one wears a 7TV zero-width emote.
  const community = communityNamesIn(world.community, channel.id);
  const parts: string[] = [];
  const count = rng.int(1, 9);
  for (let i = 0; i < count; i++) {
    const roll = rng.next();
    if (roll < 0.12) parts.push(rng.pick(emotes).name);
    else if (roll < 0.24 && community.names.length > 0) {
      parts.push(rng.pick(community.names));
      if (community.zeroWidth.length > 0 && rng.chance(0.1)) parts.push(rng.pick(community.zeroWidth));
    } else if (roll < 0.27) parts.push(rng.pick(EXTRAS));
    else parts.push(rng.pick(WORDS));
  }
  if (rng.chance(0.06)) parts.unshift(`@${rng.pick(world.chatters).login}`);
  if (rng.chance(0.03)) parts.unshift(`Cheer${rng.pick([1, 50, 100, 500, 1000])}`);
  let reply: Record<string, string> | null = null;
  const parent = recent.length > 0 && rng.chance(0.05) ? rng.pick(recent).event : null;
  if (parent) {
    parts.unshift(`@${parent.chatter_user_login}`);
    reply = replyTo(parent);
  }
  const messageType = rng.chance(0.02) ? "channel_points_highlighted" : rng.chance(0.01) ? "user_intro" : "text";
  const event = buildChatEvent(world, {
    channel,
    chatter,
    text: parts.join(" "),
    badges: badgesFor(channel, chatter, rng),
    messageType,
    reply,
  });
  remember(recent, event);
  return event;
}

/** How many recent messages of a channel stay available as reply parents. */
const RECENT_LIMIT = 20;

export function remember(recent: Recent, event: ChatEvent): void {
  recent.push({ event });
  if (recent.length > RECENT_LIMIT) recent.shift();
}
