// The card that opens on a sender's name: who they are, what they said lately in this
// channel (from the messages the panel holds; nothing is fetched for it), and two
// actions: mention them in the input, or open their channel on the wall.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { useStreams } from "../../wall/StreamProvider";
import { clockText, type ChatLine } from "../feed/chatLine";
import { chatterHandle } from "../input/completion";
import { MessageFragments } from "../list/ChatRows";
import { lookUpUserChannel } from "./userChannel";
import { DEFAULT_USER_COLOR } from "../connection/eventSubFrames";
import { PANEL_BACKGROUND, readableOn } from "../../lib/readableColor";

/** Who the card is about, taken from the row whose name was clicked. */
export interface CardUser {
  userId: string;
  login: string;
  displayName: string;
  color: string;
  /** Where the name was, from the top of the panel: the card opens just below it, or above when there is no room. */
  anchorTop: number;
  anchorBottom: number;
}

/** The card lists at most this many of the user's messages, the newest last. */
export const CARD_MESSAGES = 20;
/** The card's own height at most; a short panel makes it shorter. */
const CARD_MAX_PX = 320;
const EDGE_PX = 8;
/** Between the name and the card. */
const GAP_PX = 4;

/** The user's messages among `messages`, oldest first, at most `limit`. */
export function messagesOf(messages: readonly ChatLine[], userId: string, limit = CARD_MESSAGES): ChatLine[] {
  const found: ChatLine[] = [];
  for (let i = messages.length - 1; i >= 0 && found.length < limit; i--) {
    const line = messages[i];
    if (line.userId === userId && line.notice?.kind !== "moderation") found.push(line);
  }
  return found.reverse();
}

type Opening = { state: "idle" } | { state: "looking" } | { state: "failed"; text: string };

export interface UserCardProps {
  user: CardUser;
  /** The panel's messages, as drawn. */
  messages: readonly ChatLine[];
  /** The panel's height, to keep the card inside it. */
  panelHeight: number;
  compact: boolean;
  onMention: (name: string) => void;
  /** Answers the message: the user's newest one here. */
  onReply: (line: ChatLine) => void;
  onClose: () => void;
}

export function UserCard({ user, messages, panelHeight, compact, onMention, onReply, onClose }: UserCardProps) {
  const { addStream, streams, isAtMaxCapacity } = useStreams();
  const [opening, setOpening] = useState<Opening>({ state: "idle" });
  const card = useRef<HTMLDivElement>(null);
  const recent = messagesOf(messages, user.userId);
  // Their newest message that still has words: a notice row or a deleted message takes no reply.
  const repliable = [...recent].reverse().find((line) => !line.notice && !line.deleted);
  const handle = chatterHandle({ login: user.login, displayName: user.displayName });
  const onWall = streams.some((entry) => entry.channel.id === user.userId);

  // Closes on Escape or a press outside, as the page's popovers do; the focus moves
  // into the card so that Escape reaches it at once.
  useEffect(() => {
    card.current?.focus();
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Element | null;
      // A press on another name opens that user's card instead (the panel handles it).
      if (card.current && !card.current.contains(target) && !target?.closest?.("[data-user-card]")) onClose();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    document.addEventListener("pointerdown", onPointerDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [onClose]);

  // The newest of the user's messages in view, as in the chat itself.
  const recentList = useRef<HTMLDivElement>(null);
  const newest = recent.at(-1)?.id;
  useLayoutEffect(() => {
    const box = recentList.current;
    if (box) box.scrollTop = box.scrollHeight;
  }, [user.userId, newest]);

  // An answer that comes after the card closed or moved on to another user is dropped.
  const asked = useRef(0);
  useEffect(() => {
    asked.current += 1;
    setOpening({ state: "idle" });
  }, [user.userId]);
  const openChannel = async () => {
    const ask = ++asked.current;
    setOpening({ state: "looking" });
    try {
      const channel = await lookUpUserChannel(user.userId);
      if (ask !== asked.current) return;
      if (channel === null) {
        setOpening({ state: "failed", text: "Twitch does not know this channel." });
        return;
      }
      addStream(channel);
      onClose();
    } catch (failure) {
      if (ask !== asked.current) return;
      console.warn("Could not look up a chatter's channel:", failure);
      setOpening({ state: "failed", text: "Could not reach Twitch; try again." });
    }
  };

  // Below the name, or above it when there is more room there; never past the panel's edges.
  const roomBelow = panelHeight - user.anchorBottom - GAP_PX - EDGE_PX;
  const roomAbove = user.anchorTop - GAP_PX - EDGE_PX;
  const place: CSSProperties =
    roomBelow >= Math.min(CARD_MAX_PX, roomAbove)
      ? { top: user.anchorBottom + GAP_PX, maxHeight: Math.min(CARD_MAX_PX, Math.max(roomBelow, 0)) }
      : { bottom: panelHeight - user.anchorTop + GAP_PX, maxHeight: Math.min(CARD_MAX_PX, roomAbove) };

  const openLabel = onWall ? "On the wall" : isAtMaxCapacity ? "Wall is full" : "Open channel";
  return (
    <div
      ref={card}
      role="dialog"
      aria-label={`${user.displayName}'s card`}
      tabIndex={-1}
      data-testid="user-card"
      style={place}
      className="absolute right-2 left-2 z-40 flex flex-col overflow-hidden rounded-lg border border-border-grey bg-panel shadow-xl outline-none"
    >
      <div className="flex items-center gap-2 border-b border-border-grey px-3 py-2">
        <div className="min-w-0 flex-1">
          <div className="truncate font-semibold" style={{ color: readableOn(user.color, PANEL_BACKGROUND, DEFAULT_USER_COLOR) }}>
            {user.displayName}
          </div>
          {user.displayName.toLowerCase() !== user.login && <div className="truncate text-xs text-secondary">{user.login}</div>}
        </div>
        <button
          type="button"
          title="Close"
          aria-label="Close"
          onClick={onClose}
          className="rounded p-1 text-secondary hover:bg-border-grey hover:text-white"
        >
          <svg className="h-4 w-4" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
            <path strokeLinecap="round" d="M6 6l12 12M18 6 6 18" />
          </svg>
        </button>
      </div>
      <div ref={recentList} className="min-h-0 flex-1 overflow-y-auto px-3 py-1 text-xs" aria-label="Recent messages" role="list">
        {recent.length === 0 && <p className="py-1 text-faint">No messages here since the chat opened.</p>}
        {recent.map((line) => (
          <div key={line.id} role="listitem" className="py-0.5">
            <span className="mr-1.5 text-faint tabular-nums">{clockText(line.timestamp)}</span>
            {line.deleted ? (
              <span className="text-faint italic">message deleted</span>
            ) : (
              <MessageFragments parts={line.parts} compact={compact} />
            )}
          </div>
        ))}
      </div>
      {opening.state === "failed" && (
        <p className="px-3 pb-1 text-xs text-pale-red" role="alert">
          {opening.text}
        </p>
      )}
      <div className="flex gap-2 border-t border-border-grey px-3 py-2">
        <button
          type="button"
          onClick={() => {
            onMention(handle);
            onClose();
          }}
          className="flex-1 rounded bg-border-grey px-2 py-1 text-xs whitespace-nowrap text-white hover:bg-dim"
        >
          Mention
        </button>
        {repliable && (
          <button
            type="button"
            onClick={() => {
              onReply(repliable);
              onClose();
            }}
            className="flex-1 rounded bg-border-grey px-2 py-1 text-xs whitespace-nowrap text-white hover:bg-dim"
          >
            Reply
          </button>
        )}
        <button
          type="button"
          disabled={onWall || isAtMaxCapacity || opening.state === "looking"}
          onClick={() => void openChannel()}
          className="flex-1 rounded bg-accent px-2 py-1 text-xs whitespace-nowrap text-white hover:bg-ring-purple disabled:cursor-not-allowed disabled:opacity-50"
        >
          {opening.state === "looking" ? "Opening…" : openLabel}
        </button>
      </div>
    </div>
  );
}
