// One line of the chat list, built as elements directly. Nine busy chats add hundreds
// of rows a second; each row is made once, never changed, and removed whole, so it
// goes straight into the document rather than through the framework's pass over the
// list (see ChatRows.tsx). Every text is set as a text node or an attribute's value,
// so markup inside a message (or in an emote's, badge's or channel's name) is shown,
// never interpreted. The message arrives prepared (chatLine.ts): the row matches
// nothing itself.
import { clockText, type ChatLine, type EmoteImage, type LineNotice, type LinePart } from "../feed/chatLine";
import { sourcePictures } from "../decorations/sourcePictures";

/** A channel's mark before a row: its colour and a short form of its name. */
export interface RowMark {
  name: string;
  color: string;
}

/** How a row is drawn, beyond its own line. */
export interface RowLook {
  compact: boolean;
  /** Start the row with the local time it was sent ("Show timestamps"). */
  timestamps: boolean;
  /** Emotes move; otherwise each is drawn from its still image where it has one. */
  animate: boolean;
}

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string): HTMLElementTagNameMap[K] {
  const made = document.createElement(tag);
  if (className !== "") made.className = className;
  return made;
}

/** An image named by its text: the badges' and emotes' alternative text and tooltip alike. */
function picture(className: string, source: { src: string; srcSet?: string }, name: string): HTMLImageElement {
  const img = element("img", className);
  // The candidates alone where there are some (they hold `src` as their 1x): with a
  // `src` as well, WebKit sets the image up for `src` and again for the candidate it
  // picks, on every one of the hundreds of images a busy wall adds a second.
  if (source.srcSet !== undefined) img.srcset = source.srcSet;
  else img.src = source.src;
  img.alt = name;
  img.title = name;
  return img;
}

function emote(image: EmoteImage, height: string, animate: boolean, overlay = false): HTMLImageElement {
  return picture(
    overlay
      ? `absolute top-1/2 left-1/2 w-auto max-w-none -translate-x-1/2 -translate-y-1/2 ${height}`
      : `mx-0.5 inline-block w-auto align-middle ${height}`,
    !animate && image.still ? image.still : image,
    image.name,
  );
}

/** A message's words and emotes, in the span every row and the user card draw them in. */
export function fragmentsElement(parts: readonly LinePart[], compact: boolean, animate: boolean): HTMLSpanElement {
  const span = element("span", "text-message break-words");
  fillFragments(span, parts, compact, animate);
  return span;
}

/** Puts a message's parts into `into`, replacing what it held. */
export function fillFragments(into: HTMLElement, parts: readonly LinePart[], compact: boolean, animate: boolean): void {
  const height = compact ? "h-4" : "h-6";
  const large = compact ? "h-10" : "h-14";
  const nodes: Node[] = [];
  for (const part of parts) {
    if (typeof part === "string") nodes.push(document.createTextNode(part));
    else if (part.cheer) {
      nodes.push(emote(part, height, animate));
      const amount = element("span", "font-semibold");
      amount.style.color = part.cheer.color;
      amount.textContent = String(part.cheer.bits);
      amount.dataset.cheerBits = String(part.cheer.bits);
      nodes.push(amount);
    } else if (!part.overlays) nodes.push(emote(part, part.large ? large : height, animate));
    else {
      // Zero-width emotes sit centred on the emote before them.
      const box = element("span", "relative inline-block align-middle");
      box.append(emote(part, height, animate));
      for (const overlay of part.overlays) box.append(emote(overlay, height, animate, true));
      nodes.push(box);
    }
  }
  into.replaceChildren(...nodes);
}

/**
 * The channel's mark: a coloured chip with its name (cut short on a long one, whole
 * on hover), read out as "In name," before the sender.
 */
function channelMark(mark: RowMark): HTMLSpanElement {
  const chip = element(
    "span",
    "mr-1.5 inline-block max-w-[11em] truncate rounded-sm px-1 align-middle text-[0.85em] leading-[1.4] font-semibold text-white",
  );
  chip.style.backgroundColor = mark.color;
  chip.title = mark.name;
  chip.dataset.channelMark = mark.name;
  const before = element("span", "sr-only");
  before.textContent = "In ";
  const after = element("span", "sr-only");
  after.textContent = ",";
  chip.append(before, mark.name, after);
  return chip;
}

/** The time a row was sent, local HH:MM, in the faint colour and figures of one width so rows line up. */
function clock(at: Date): HTMLSpanElement {
  const span = element("span", "mr-1.5 text-[0.85em] text-faint tabular-nums");
  span.textContent = clockText(at);
  return span;
}

/**
 * The sender's name: a button that opens their card. The list handles the click for
 * every row at once (ChatView), so a row carries no handler of its own.
 */
function senderName(line: ChatLine): HTMLButtonElement {
  const button = element(
    "button",
    "cursor-pointer rounded-sm font-semibold hover:underline focus-visible:ring-2 focus-visible:ring-ring-purple focus-visible:outline-none",
  );
  button.type = "button";
  button.dataset.userCard = "";
  button.style.color = line.userColor;
  button.textContent = line.userDisplayName;
  return button;
}

/**
 * Where a Shared Chat copy was sent: the source channel's name in an outlined chip
 * before the sender, read as "From name's chat,".
 */
function sourceMark(name: string, pictureUrl: string | undefined): HTMLSpanElement {
  const chip = element(
    "span",
    // The picture takes the room of about a letter and a half.
    `mr-1.5 inline-block ${pictureUrl === undefined ? "max-w-[9em]" : "max-w-[10.5em]"} truncate rounded-sm border border-border-grey px-1 align-middle text-[0.85em] leading-[1.3] text-soft`,
  );
  // The channel's picture, where the row is not compact: its name stays the chip's text.
  if (pictureUrl !== undefined) {
    const img = picture("mr-1 inline-block h-[1.1em] w-[1.1em] rounded-full align-[-0.15em]", { src: pictureUrl }, "");
    img.dataset.sourcePicture = "";
    chip.append(img);
  }
  chip.title = `Sent in ${name}'s chat (Shared Chat)`;
  chip.dataset.sharedSource = name;
  const before = element("span", "sr-only");
  before.textContent = "From ";
  const after = element("span", "sr-only");
  after.textContent = "'s chat,";
  chip.append(before, name, after);
  return chip;
}

/** A small label before the sender: a first-time chatter, a message effect. */
function kindMark(text: string, title: string, color: string): HTMLSpanElement {
  const chip = element(
    "span",
    "mr-1.5 inline-block rounded-sm px-1 align-middle text-[0.8em] leading-[1.4] font-semibold text-page",
  );
  chip.style.backgroundColor = color;
  chip.title = title;
  chip.textContent = text;
  return chip;
}

/**
 * "Reply", shown while the pointer is on the row or the focus on the button. The list
 * handles its click for every row at once (ChatView), as it does the sender's name.
 * Its arrow is drawn by the stylesheet (`.reply-arrow`), not by elements of its own:
 * every row has one, and a busy wall makes hundreds of rows a second.
 */
function replyButton(): HTMLButtonElement {
  const button = element(
    "button",
    "reply-arrow absolute top-0 right-1 rounded-sm bg-panel px-1 text-[0.85em] text-secondary opacity-0 group-hover:opacity-100 hover:text-white focus-visible:opacity-100 focus-visible:ring-2 focus-visible:ring-ring-purple focus-visible:outline-none",
  );
  button.type = "button";
  button.dataset.reply = "";
  button.title = "Reply";
  button.setAttribute("aria-label", "Reply");
  return button;
}

function colon(): HTMLSpanElement {
  const span = element("span", "text-secondary");
  span.textContent = ": ";
  return span;
}

function deletedWords(): HTMLSpanElement {
  const span = element("span", "text-faint italic");
  span.textContent = "message deleted";
  return span;
}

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

/** What starts every row: its channel's mark and its time, where they are drawn. */
function head(into: HTMLElement, line: ChatLine, look: RowLook, mark: RowMark | undefined): void {
  if (mark) into.append(channelMark(mark));
  if (look.timestamps) into.append(clock(line.timestamp));
}

/** A row of the moderators' doing, or a sub, gift, raid or announcement. */
function noticeRow(line: ChatLine, notice: LineNotice, look: RowLook, mark: RowMark | undefined): HTMLDivElement {
  const { compact } = look;
  if (notice.kind === "moderation" || notice.kind === "other" || notice.kind === "history") {
    const row = element("div", `[contain:content] text-faint italic ${compact ? "px-1.5 py-0.5" : "px-3 py-1"}`);
    row.dataset.messageId = line.id;
    row.dataset.notice = notice.kind;
    head(row, line, look, mark);
    row.append(notice.text);
    return row;
  }
  const row = element(
    "div",
    `[contain:content] my-0.5 border-l-4 bg-panel ${compact ? "py-0.5 pr-1.5 pl-1" : "py-1.5 pr-3 pl-2"}`,
  );
  row.style.borderLeftColor = noticeColor(notice);
  row.dataset.messageId = line.id;
  row.dataset.notice = notice.kind;
  const title = element("div", "font-semibold text-soft");
  head(title, line, look, mark);
  title.append(notice.text);
  row.append(title);
  if (line.parts.length > 0) {
    const words = element("div", "");
    words.append(senderName(line), colon(), fragmentsElement(line.parts, compact, look.animate));
    row.append(words);
  }
  return row;
}

/**
 * The row of one chat line. Each row contains its own layout and paint, so a row
 * added or removed on a busy list leaves the browser no work inside the rows beside it.
 */
export function chatRowElement(line: ChatLine, look: RowLook, mark?: RowMark): HTMLDivElement {
  if (line.notice) return noticeRow(line, line.notice, look, mark);
  const { compact } = look;
  // A mention of the signed-in user, or one of their highlight words: tinted, with an
  // accent bar in place of part of the left padding.
  // A message the chatter highlighted with channel points: a stronger tint and a wider bar.
  const box =
    line.messageType === "channel_points_highlighted"
      ? `border-l-4 border-light-purple bg-deep-purple/40 ${compact ? "py-0.5 pr-1.5 pl-0.5" : "py-1 pr-3 pl-2"}`
      : line.mentionsMe || line.highlighted
        ? `border-l-2 border-accent bg-accent/20 ${compact ? "py-0.5 pr-1.5 pl-1" : "py-1 pr-3 pl-2.5"}`
        : compact
          ? "px-1.5 py-0.5"
          : "px-3 py-1";
  // Said before the chat opened: dimmed, as history.
  const row = element("div", `group relative [contain:content] hover:bg-panel/50 ${box}${line.history ? " opacity-60" : ""}`);
  row.dataset.messageId = line.id;
  if (line.mentionsMe) row.dataset.mention = "";
  if (line.highlighted) row.dataset.highlight = "";
  if (line.deleted) row.dataset.deleted = "";
  if (line.history) row.dataset.history = "";
  if (line.messageType) row.dataset.messageType = line.messageType;
  if (line.replyText !== null) {
    const reply = element("div", "truncate text-xs text-faint");
    reply.textContent = line.replyText;
    row.append(reply);
  }
  head(row, line, look, mark);
  if (line.source)
    row.append(sourceMark(line.source.name, look.compact ? undefined : sourcePictures.get(line.source.broadcasterId)));
  if (line.messageType === "user_intro")
    row.append(kindMark("First message", "Their first message in this chat", "var(--color-warning)"));
  if (line.effect) row.append(kindMark("Effect", `Message effect: ${line.effect}`, "var(--color-pale-purple)"));
  if (line.messageType === "channel_points_highlighted") row.title = "Highlighted with channel points";
  const badgeHeight = compact ? "h-3.5" : "h-[18px]";
  for (const badge of line.badgeImages)
    row.append(picture(`mr-1 inline-block w-auto align-middle ${badgeHeight}`, badge, badge.title));
  row.append(senderName(line), colon(), line.deleted ? deletedWords() : fragmentsElement(line.parts, compact, look.animate));
  if (!line.deleted) row.append(replyButton());
  return row;
}
