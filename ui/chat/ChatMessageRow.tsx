// One line of the chat list. Text is always rendered as React text nodes, so markup
// inside a message (or in an emote's or badge's name) is shown, never interpreted.
// The message arrives prepared (chatLine.ts): the row matches nothing itself.
import { memo, type Ref } from "react";
import { clockText, type ChatLine, type EmoteImage, type LineNotice, type LinePart } from "./chatLine";
import { useAnimateEmotes } from "./emoteAnimation";

export interface MessageFragmentsProps {
  parts: readonly LinePart[];
  compact: boolean;
}

// A plain function rather than a component: no fiber of its own for each emote.
function emote(image: EmoteImage, height: string, key: number, animate: boolean, overlay = false) {
  const shown = !animate && image.still ? image.still : image;
  return (
    <img
      key={key}
      src={shown.src}
      srcSet={shown.srcSet}
      alt={image.name}
      title={image.name}
      className={
        overlay
          ? `absolute top-1/2 left-1/2 w-auto max-w-none -translate-x-1/2 -translate-y-1/2 ${height}`
          : `mx-0.5 inline-block w-auto align-middle ${height}`
      }
    />
  );
}

export const MessageFragments = memo(function MessageFragments({ parts, compact }: MessageFragmentsProps) {
  const height = compact ? "h-4" : "h-6";
  const animate = useAnimateEmotes();
  return (
    <span className="text-message break-words">
      {parts.map((part, index) => {
        // Plain text needs no element of its own; fewer elements per row is less to
        // create, lay out and remove on a busy channel.
        if (typeof part === "string") return part;
        if (!part.overlays) return emote(part, height, index, animate);
        // Zero-width emotes sit centred on the emote before them.
        return (
          <span key={index} className="relative inline-block align-middle">
            {emote(part, height, 0, animate)}
            {part.overlays.map((overlay, layer) => emote(overlay, height, layer + 1, animate, true))}
          </span>
        );
      })}
    </span>
  );
});

export interface ChatMessageRowProps {
  msg: ChatLine;
  compact: boolean;
  /** Start the row with the local time it was sent ("Show timestamps"). */
  timestamps?: boolean;
  /** The row's element, for the list that measures its drawn rows. */
  ref?: Ref<HTMLDivElement>;
  /** Whose channel the row came from, in the shared chat column; the same object for every row of a channel. */
  mark?: RowMark;
}

/** A channel's mark before a row: its colour and a short form of its name. */
export interface RowMark {
  name: string;
  color: string;
}

/**
 * The channel's mark: a coloured chip with its name (cut short on a long one, whole
 * on hover), read out as "In name," before the sender.
 */
function channelMark(mark: RowMark) {
  return (
    <span
      className="mr-1.5 inline-block max-w-[11em] truncate rounded-sm px-1 align-middle text-[0.85em] leading-[1.4] font-semibold text-white"
      style={{ backgroundColor: mark.color }}
      title={mark.name}
      data-channel-mark={mark.name}
    >
      <span className="sr-only">In </span>
      {mark.name}
      <span className="sr-only">,</span>
    </span>
  );
}

/**
 * Redrawn only when its own message or the compact flag changes. Each row contains its
 * own layout and paint, so a row added, removed or moved on a busy list leaves the
 * browser no work inside the rows beside it.
 */
/** Announcement colours by the service's names; the others draw in the accent purple. */
const ANNOUNCEMENT_COLORS: Record<string, string> = {
  BLUE: "#3b82f6",
  GREEN: "#22c55e",
  ORANGE: "#f59e0b",
};

function noticeColor(notice: LineNotice): string {
  if (notice.kind === "raid") return "var(--color-warning)";
  if (notice.kind === "announcement") return ANNOUNCEMENT_COLORS[notice.color ?? ""] ?? "var(--color-accent)";
  return "var(--color-accent)";
}

/** A row of the moderators' doing, or a sub, gift, raid or announcement. */
function NoticeRow({
  msg,
  notice,
  compact,
  timestamps,
  rowRef,
  mark,
}: {
  msg: ChatLine;
  notice: LineNotice;
  compact: boolean;
  timestamps: boolean;
  rowRef?: Ref<HTMLDivElement>;
  mark?: RowMark;
}) {
  if (notice.kind === "moderation") {
    return (
      <div
        ref={rowRef}
        className={`[contain:content] text-faint italic ${compact ? "px-1.5 py-0.5" : "px-3 py-1"}`}
        data-message-id={msg.id}
        data-notice="moderation"
      >
        {mark && channelMark(mark)}
        {timestamps && clock(msg.timestamp)}
        {notice.text}
      </div>
    );
  }
  const color = noticeColor(notice);
  return (
    <div
      ref={rowRef}
      className={`[contain:content] my-0.5 border-l-4 bg-panel ${compact ? "py-0.5 pr-1.5 pl-1" : "py-1.5 pr-3 pl-2"}`}
      style={{ borderLeftColor: color }}
      data-message-id={msg.id}
      data-notice={notice.kind}
    >
      <div className="font-semibold text-soft">
        {mark && channelMark(mark)}
        {timestamps && clock(msg.timestamp)}
        {notice.text}
      </div>
      {msg.parts.length > 0 && (
        <div>
          {senderName(msg)}
          <span className="text-secondary">: </span>
          <MessageFragments parts={msg.parts} compact={compact} />
        </div>
      )}
    </div>
  );
}

// The two below are plain functions too, for the same reason as `emote`.

/** The time a row was sent, local HH:MM, in the faint colour and figures of one width so rows line up. */
function clock(at: Date) {
  return <span className="mr-1.5 text-[0.85em] text-faint tabular-nums">{clockText(at)}</span>;
}

/**
 * The sender's name: a button that opens their card. The list handles the click for
 * every row at once (ChatPanel), so a row carries no handler of its own.
 */
function senderName(msg: ChatLine) {
  return (
    <button
      type="button"
      data-user-card=""
      className="cursor-pointer rounded-sm font-semibold hover:underline focus-visible:ring-2 focus-visible:ring-ring-purple focus-visible:outline-none"
      style={{ color: msg.userColor }}
    >
      {msg.userDisplayName}
    </button>
  );
}

export const ChatMessageRow = memo(function ChatMessageRow({ msg, compact, timestamps = false, ref, mark }: ChatMessageRowProps) {
  if (msg.notice)
    return <NoticeRow msg={msg} notice={msg.notice} compact={compact} timestamps={timestamps} rowRef={ref} mark={mark} />;
  // A mention of the signed-in user, or one of their highlight words: tinted, with an
  // accent bar in place of part of the left padding.
  const box =
    msg.mentionsMe || msg.highlighted
      ? `border-l-2 border-accent bg-accent/20 ${compact ? "py-0.5 pr-1.5 pl-1" : "py-1 pr-3 pl-2.5"}`
      : compact
        ? "px-1.5 py-0.5"
        : "px-3 py-1";
  const badgeHeight = compact ? "h-3.5" : "h-[18px]";
  return (
    <div
      ref={ref}
      className={`[contain:content] hover:bg-panel/50 ${box}`}
      data-message-id={msg.id}
      data-mention={msg.mentionsMe ? "" : undefined}
      data-highlight={msg.highlighted ? "" : undefined}
      data-deleted={msg.deleted ? "" : undefined}
    >
      {msg.replyText !== null && <div className="truncate text-xs text-faint">{msg.replyText}</div>}
      {mark && channelMark(mark)}
      {timestamps && clock(msg.timestamp)}
      {msg.badgeImages.map((badge, index) => (
        <img
          key={index}
          src={badge.src}
          srcSet={badge.srcSet}
          alt={badge.title}
          title={badge.title}
          className={`mr-1 inline-block w-auto align-middle ${badgeHeight}`}
        />
      ))}
      {senderName(msg)}
      <span className="text-secondary">: </span>
      {msg.deleted ? (
        <span className="text-faint italic">message deleted</span>
      ) : (
        <MessageFragments parts={msg.parts} compact={compact} />
      )}
    </div>
  );
});
