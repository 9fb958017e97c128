// What a channel's chat does besides messages, applied to a feed's list: a deleted
// message keeps its row (the list does not jump under the reader) with its words
// gone; a timeout or ban hides the user's rows behind one line saying so; a
// clearing leaves one line; subs, gifts, raids and announcements become rows of
// their own.
import { noticeLine, prepareLine, type ChatLine, type LineNotice, type MentionTarget } from "./chatLine";
import type { ChannelDecor } from "../decorations/chatDecorations";
import type { ChannelEvent, ChatNotice } from "../connection/eventSubFrames";
import { appendMessage } from "./messageWindow";

export const CHAT_CLEARED = "Chat was cleared by a moderator";

/** The line left where a user's messages were: a timeout and a ban both clear them, and the event does not say which. */
export function userClearedText(userName: string): string {
  return `${userName}'s messages were removed by a moderator`;
}

/** What a notice row says when the service sent no sentence of its own. */
const NOTICE_LABELS: Record<ChatNotice["kind"], string> = {
  sub: "New subscriber",
  resub: "Resubscribed",
  sub_gift: "Gifted a sub",
  community_sub_gift: "Gifted subs",
  gift_paid_upgrade: "Continued a gifted sub",
  prime_paid_upgrade: "Upgraded a Prime sub",
  pay_it_forward: "Paid a gift forward",
  raid: "Raid",
  unraid: "Raid cancelled",
  announcement: "Announcement",
  bits_badge_tier: "New Bits badge",
  charity_donation: "Charity donation",
  // Never drawn: a kind we do not know is kept only when the service gave its sentence.
  other: "Notice",
};

let moderationLines = 0;

/** A line of the moderators' (or the connection's) doing: no sender, no words, only the text. */
function moderationLine(broadcasterId: string, text: string, kind: "moderation" | "connection" = "moderation"): ChatLine {
  moderationLines += 1;
  return noticeLine(`moderation-${moderationLines}`, broadcasterId, { kind, text });
}

/** A deleted message's line: its row stays, its words go. */
export function withoutWords(line: ChatLine): ChatLine {
  // The words go from memory too, so that preparing the list again cannot bring them back.
  return { ...line, deleted: true, fragments: [], parts: [], mentionsMe: false, reply: null, replyText: null };
}

function noticeOf(notice: ChatNotice): LineNotice {
  const text = notice.systemText.trim() !== "" ? notice.systemText : NOTICE_LABELS[notice.kind];
  return { kind: notice.kind, text, color: notice.color };
}

/**
 * The list after one channel event, or the same list when nothing changes. Mode
 * changes do not touch the list: the input bar shows them.
 */
export function applyChannelEvent(
  list: readonly ChatLine[],
  event: ChannelEvent,
  decor: ChannelDecor,
  me: MentionTarget | null,
): readonly ChatLine[] {
  switch (event.kind) {
    case "messageDeleted": {
      const index = list.findIndex((line) => line.id === event.messageId);
      if (index < 0 || list[index]!.deleted) return list;
      const next = list.slice();
      next[index] = withoutWords(list[index]!);
      return next;
    }
    case "userCleared": {
      const kept = list.filter((line) => line.userId !== event.userId || line.notice !== undefined);
      return appendMessage(kept, moderationLine(event.broadcasterId, userClearedText(event.userName)));
    }
    case "chatCleared":
      return [moderationLine(event.broadcasterId, CHAT_CLEARED)];
    case "notice":
      return appendMessage(list, { ...prepareLine(event.message, decor, me), notice: noticeOf(event.notice) });
    case "modes":
      return list;
    case "subscriptionEnded":
      return appendMessage(list, moderationLine(event.broadcasterId, event.text, "connection"));
  }
}
