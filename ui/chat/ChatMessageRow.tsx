// One line of the chat list. Text is always rendered as React text nodes, so markup
// inside a message is shown, never interpreted.
import { memo, type Ref } from "react";
import type { ChatMessage, MessageFragment } from "./eventSubFrames";
import { emoteImageUrl } from "./emoteImageUrl";

export interface MessageFragmentsProps {
  fragments: MessageFragment[];
  compact: boolean;
}

export const MessageFragments = memo(function MessageFragments({ fragments, compact }: MessageFragmentsProps) {
  return (
    <span className="text-message break-words">
      {fragments.map((fragment, index) => {
        if (fragment.type === "emote" && fragment.emoteId) {
          const small = emoteImageUrl(fragment.emoteId, "1.0");
          const large = emoteImageUrl(fragment.emoteId, "2.0");
          return (
            <img
              key={index}
              src={small}
              srcSet={`${small} 1x, ${large} 2x`}
              alt={fragment.text}
              title={fragment.text}
              className={`mx-0.5 inline-block w-auto align-middle ${compact ? "h-4" : "h-6"}`}
            />
          );
        }
        // Plain text needs no element of its own; fewer elements per row is less to
        // create, lay out and remove on a busy channel.
        return fragment.text;
      })}
    </span>
  );
});

export interface ChatMessageRowProps {
  msg: ChatMessage;
  compact: boolean;
  /** The row's element, for the list that measures its drawn rows. */
  ref?: Ref<HTMLDivElement>;
}

/**
 * Redrawn only when its own message or the compact flag changes. Each row contains its
 * own layout and paint, so a row added, removed or moved on a busy list leaves the
 * browser no work inside the rows beside it.
 */
export const ChatMessageRow = memo(function ChatMessageRow({ msg, compact, ref }: ChatMessageRowProps) {
  return (
    <div ref={ref} className={`[contain:content] hover:bg-panel/50 ${compact ? "px-1.5 py-0.5" : "px-3 py-1"}`} data-message-id={msg.id}>
      <span className="font-semibold" style={{ color: msg.userColor }}>
        {msg.userDisplayName}
      </span>
      <span className="text-secondary">: </span>
      <MessageFragments fragments={msg.fragments} compact={compact} />
    </div>
  );
});
