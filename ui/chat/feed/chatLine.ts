// A chat message made ready to draw: its text and emotes as a short list of parts,
// its badge images, whether it mentions the signed-in user or holds one of the
// user's highlight words, and its reply line. The
// feed does this once per message as it arrives (and again only when the channel's
// emotes or badges change), so drawing a row does no matching of its own.
import type { BadgeImage } from "../decorations/chatBadges";
import { findBadge, type ChannelDecor } from "../decorations/chatDecorations";
import { DEFAULT_USER_COLOR, type ChatMessage, type MessageFragment, type NoticeKind } from "../connection/eventSubFrames";
import { PAGE_BACKGROUND, readableOn } from "../../lib/readableColor";
import { emoteImageUrl } from "../decorations/emoteImageUrl";
import { cheerTier } from "../decorations/cheermotes";
import type { HighlightMatcher } from "../readingAids/highlightWords";

export interface EmoteImage {
  /** Alternative text and tooltip. */
  name: string;
  src: string;
  srcSet?: string;
  /** The still image, drawn instead when emotes do not move ("Animate emotes" off). */
  still?: { src: string; srcSet?: string };
}

export interface EmotePart extends EmoteImage {
  /** Zero-width emotes drawn over this one, in order. */
  overlays?: EmoteImage[];
  /** A cheermote: the bits it gave, drawn after it in its tier's colour. */
  cheer?: { bits: number; color: string };
  /** A Power-up's gigantified emote: drawn large. */
  large?: true;
}

/** Text (drawn as a text node, never as markup) or an emote. */
export type LinePart = string | EmotePart;

/** A row that is no plain message: a moderator's clearing, or a sub, gift, raid or announcement. */
export interface LineNotice {
  /**
   * "connection": the page's own word on the channel's chat connection (a subscription
   * Twitch ended); "other": a notice kind this program does not know, drawn as a plain
   * line of the service's sentence; "history": where the earlier messages came from.
   */
  kind: NoticeKind | "moderation" | "connection" | "other" | "history";
  /** The line's own sentence, drawn above the chatter's words when there are any. */
  text: string;
  /** An announcement's colour name; absent otherwise. */
  color?: string | null;
}

export interface ChatLine extends ChatMessage {
  parts: readonly LinePart[];
  badgeImages: readonly BadgeImage[];
  mentionsMe: boolean;
  /** Holds one of the user's highlight words; drawn as a mention is. Absent when not. */
  highlighted?: true;
  /** "Replying to @name: body" for a reply, else null. */
  replyText: string | null;
  /** A moderator deleted this message: its words are gone, its row stays. */
  deleted?: true;
  notice?: LineNotice;
  /**
   * When the line entered its feed's list, on one counter for the whole page: what
   * the shared chat column orders the channels' lines by. A message held for its
   * picture counts from its release, so it sits where its channel showed it.
   */
  arrival: number;
}

let arrivals = 0;

/** The next place in the page's order of arrival. */
export function nextArrival(): number {
  arrivals += 1;
  return arrivals;
}

/** Who counts as mentioned: the signed-in user's id and lower-case login. */
export interface MentionTarget {
  id: string;
  login: string | null;
}

const NO_BADGES: readonly BadgeImage[] = [];

function twitchEmote(name: string, id: string): EmotePart {
  const src = emoteImageUrl(id, "1.0");
  const still = emoteImageUrl(id, "1.0", "static");
  return {
    name,
    src,
    srcSet: `${src} 1x, ${emoteImageUrl(id, "2.0")} 2x`,
    still: { src: still, srcSet: `${still} 1x, ${emoteImageUrl(id, "2.0", "static")} 2x` },
  };
}

const isBlank = (text: string) => text.trim().length === 0;

/** The message's words as sent: what highlight words are looked for in. */
function plainText(message: ChatMessage): string {
  let text = "";
  for (const fragment of message.fragments) text += fragment.text;
  return text;
}

/**
 * The words of a message without the "@parent" the service puts in front of a
 * reply: the reply line above the row names the parent already.
 */
export function replyBody(message: ChatMessage): readonly MessageFragment[] {
  const reply = message.reply;
  const first = message.fragments[0];
  const login = reply?.parentUserLogin ?? reply?.parentUserName.toLowerCase();
  if (!login || !first) return message.fragments;
  const prefix = `@${login}`;
  if (!first.text.toLowerCase().startsWith(prefix)) return message.fragments;
  const rest = first.text.slice(prefix.length);
  // "@bobby" is not "@bob".
  if (rest !== "" && !/^\s/.test(rest)) return message.fragments;
  const out = message.fragments.slice(1);
  const words = rest.trimStart();
  if (words !== "") out.unshift({ type: "text", text: words });
  else if (out[0]?.type === "text") out[0] = { ...out[0], text: out[0].text.trimStart() };
  return out;
}

export function prepareLine(
  message: ChatMessage,
  decor: ChannelDecor,
  me: MentionTarget | null,
  highlight: HighlightMatcher | null = null,
): ChatLine {
  const emotes = decor.emotes;
  const mentionWord = me?.login ? `@${me.login}` : null;
  // Words need looking at only when some could be an emote or the user's @login.
  const scanWords = emotes.size > 0 || mentionWord !== null;

  const parts: LinePart[] = [];
  let pending = "";
  // The last emote drawn, while nothing but blanks has followed it: what a
  // zero-width emote goes over.
  let lastEmote: EmotePart | null = null;
  let mentionsMe = false;

  const reply = message.reply;
  // A reply to the user is for them, as a mention is; its "@name" is dropped below.
  if (me?.login && reply?.parentUserLogin === me.login) mentionsMe = true;

  for (const fragment of replyBody(message)) {
    if (fragment.type === "emote" && fragment.emoteId) {
      // Twitch's own emotes always win over a community emote of the same name.
      if (pending !== "") parts.push(pending);
      pending = "";
      lastEmote = twitchEmote(fragment.text, fragment.emoteId);
      parts.push(lastEmote);
      continue;
    }
    if (fragment.type === "cheermote" && fragment.cheermote) {
      const { prefix, bits } = fragment.cheermote;
      const tiers = decor.cheermotes?.get(prefix);
      const tier = tiers ? cheerTier(tiers, bits) : null;
      // Before the channel's cheermotes have loaded, or for one it does not know, the cheer stays text.
      if (tier !== null) {
        if (pending !== "") parts.push(pending);
        pending = "";
        parts.push({
          name: fragment.text,
          src: tier.src,
          srcSet: tier.srcSet,
          still: tier.still,
          cheer: { bits, color: tier.color },
        });
        lastEmote = null;
        continue;
      }
    }
    if (fragment.type === "mention" && me !== null && fragment.mentionUserId === me.id) mentionsMe = true;
    if (fragment.type !== "text" || !scanWords) {
      pending += fragment.text;
      continue;
    }
    const text = fragment.text;
    const words = /\S+/g;
    let end = 0;
    for (let match = words.exec(text); match !== null; match = words.exec(text)) {
      const word = match[0];
      const gap = text.slice(end, match.index);
      end = match.index + word.length;
      if (mentionWord !== null && word.length === mentionWord.length && word.toLowerCase() === mentionWord) mentionsMe = true;
      const emote = emotes.get(word);
      if (!emote) {
        pending += gap + word;
        continue;
      }
      const image: EmotePart = { name: emote.name, src: emote.src, srcSet: emote.srcSet, still: emote.still };
      if (emote.zeroWidth && lastEmote !== null && isBlank(pending + gap)) {
        // A hidden modifier changes its target in the service's own client (a flip, a
        // spin); we draw the target as it is, and the modifier not at all.
        if (!emote.hiddenModifier) (lastEmote.overlays ??= []).push(image);
        pending = "";
        continue;
      }
      pending += gap;
      if (pending !== "") parts.push(pending);
      pending = "";
      parts.push(image);
      lastEmote = image;
    }
    pending += text.slice(end);
  }
  if (pending !== "") parts.push(pending);
  if (message.messageType === "power_ups_gigantified_emote") {
    // Twitch makes the message's last emote gigantic.
    for (let i = parts.length - 1; i >= 0; i -= 1) {
      const part = parts[i]!;
      if (typeof part === "string" || part.cheer) continue;
      parts[i] = { ...part, large: true };
      break;
    }
  }

  const badgeImages: BadgeImage[] = [];
  // A Shared Chat copy wears the badges the chatter has where they wrote it, and
  // `decor` is that channel's (sourceDecor.ts).
  for (const badge of message.source ? message.source.badges : message.badges) {
    // A badge the loaded sets do not know is left out.
    const image = findBadge(decor, badge.setId, badge.id);
    if (image) badgeImages.push(image);
  }

  const line: ChatLine = {
    ...message,
    // Drawn on the page's dark grey: a colour too dark to read there is lightened.
    userColor: readableOn(message.userColor, PAGE_BACKGROUND, DEFAULT_USER_COLOR),
    parts,
    badgeImages: badgeImages.length > 0 ? badgeImages : NO_BADGES,
    mentionsMe,
    replyText: reply ? `Replying to @${reply.parentUserName}: ${reply.parentMessageBody}` : null,
    // A line prepared again (new badges, other highlight words) keeps its place.
    arrival: (message as Partial<ChatLine>).arrival ?? nextArrival(),
  };
  // The user's own messages are not highlighted: they know what they wrote.
  if (highlight !== null && message.userId !== me?.id && highlight(plainText(message))) line.highlighted = true;
  else delete line.highlighted;
  return line;
}

/** The local time of day a message was sent, as HH:MM on a 24-hour clock. */
export function clockText(at: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

/** The mention target of a signed-in user. */
export function mentionTargetOf(user: { id: string; login?: unknown } | null): MentionTarget | null {
  if (!user) return null;
  return { id: user.id, login: typeof user.login === "string" && user.login.length > 0 ? user.login.toLowerCase() : null };
}

/** A line with no sender and no words, only a notice: the moderators', the connection's, the history's. */
export function noticeLine(id: string, broadcasterId: string, notice: LineNotice): ChatLine {
  return {
    id,
    userId: "",
    userName: "",
    userDisplayName: "",
    userColor: "",
    fragments: [],
    timestamp: new Date(),
    badges: [],
    broadcasterId,
    reply: null,
    parts: [],
    badgeImages: [],
    mentionsMe: false,
    replyText: null,
    notice,
    arrival: nextArrival(),
  };
}
