// One chat column beside the grid, for walls whose tiles are too small for a player
// and a chat each: every shown channel's lines in the order they arrived, each
// marked with its channel, and one input that sends to the channel chosen beside it.
// The feeds keep running in the tiles' chat panels (feedRegistry.ts); chat in step
// is theirs too, so each line comes in when its own channel's picture gets there.
import { useCallback, useMemo, useState } from "react";
import { ChatInputBar, type ReplyTarget } from "../input/ChatInputBar";
import type { RowMark } from "../list/rowElement";
import { ChatView } from "../ChatView";
import type { ChatLine } from "../feed/chatLine";
import { usePublishedFeeds } from "../feed/feedRegistry";
import { InStepBar } from "../inStep/InStepBar";
import { channelMarks, mergeByArrival, onceEach, sendTarget, sharedLineKey, type ChosenTarget } from "./sharedChat";

export interface SharedChannel {
  id: string;
  name: string;
}

export interface SharedChatColumnProps {
  /** Every channel on the wall, in the wall's order: their places give the marks' colours. */
  channels: readonly SharedChannel[];
  /** The channels whose chat the column shows (the user may have hidden some). */
  shownIds: readonly string[];
  /** The heard tile's channel: where the input sends until the user picks another. */
  audibleId: string | null;
}

const NO_LINES: readonly ChatLine[] = [];

export function SharedChatColumn({ channels, shownIds, audibleId }: SharedChatColumnProps) {
  const feeds = usePublishedFeeds();
  const [chosen, setChosen] = useState<ChosenTarget | null>(null);

  const marks = useMemo(() => channelMarks(channels), [channels]);
  // Channels of one Shared Chat session each hold a copy of every message: shown once.
  const lines = useMemo(
    () => onceEach(mergeByArrival(shownIds.map((id) => ({ channelId: id, lines: feeds.get(id)?.messages ?? NO_LINES })))),
    [feeds, shownIds],
  );
  const markOf = useCallback((line: ChatLine): RowMark | undefined => marks.get(line.broadcasterId), [marks]);

  const targetId = sendTarget(shownIds, chosen, audibleId);
  const target = targetId === null ? undefined : feeds.get(targetId);
  const targetMark = targetId === null ? undefined : marks.get(targetId);
  // A reply goes to the channel of the message it answers, whichever the chooser shows.
  const send = useCallback(
    (text: string, reply?: ReplyTarget) => {
      const feed = reply ? feeds.get(reply.broadcasterId) : target;
      if (!feed) return noSend();
      return reply ? feed.sendMessage(text, reply.messageId) : feed.sendMessage(text);
    },
    [feeds, target],
  );
  const errors = shownIds.flatMap((id) => {
    const error = feeds.get(id)?.error;
    return error ? [{ id, error, name: marks.get(id)?.name ?? id }] : [];
  });

  // Drawn by the page, not the toolkit: WebKitGTK's own select shows the system
  // theme's light box, whose text vanished on this dark one.
  // Kept while its inputs hold: the column redraws for every line, the input bar need not.
  const chooser = useMemo(
    () => (
      <span className="relative w-28 shrink-0">
        <select
          aria-label="Send to channel"
          title="Send to channel"
          value={targetId ?? ""}
          onChange={(event) => setChosen({ channelId: event.target.value, audibleWhenChosen: audibleId })}
          className="w-full appearance-none truncate rounded border-l-4 bg-border-grey py-1.5 pr-5 pl-1.5 text-xs text-white focus:ring-2 focus:ring-ring-purple focus:outline-none"
          style={{ borderLeftColor: targetMark?.color }}
          data-testid="shared-chat-target"
        >
          {shownIds.map((id) => (
            <option key={id} value={id} className="bg-panel text-white">
              {marks.get(id)?.name ?? id}
            </option>
          ))}
        </select>
        <svg
          className="pointer-events-none absolute top-1/2 right-1 h-3 w-3 -translate-y-1/2 text-secondary"
          viewBox="0 0 24 24"
          fill="none"
          stroke="currentColor"
          strokeWidth={2.5}
          aria-hidden="true"
        >
          <path strokeLinecap="round" strokeLinejoin="round" d="m6 9 6 6 6-6" />
        </svg>
      </span>
    ),
    [targetId, targetMark, shownIds, marks, audibleId],
  );

  return (
    <aside
      className="flex h-full min-h-0 flex-col border-l border-border-grey bg-page"
      aria-label="Chat of every tile"
      data-testid="shared-chat"
    >
      <div className="shrink-0 border-b border-border-grey bg-panel px-3 py-2 text-xs font-semibold text-soft">
        Chat · {shownIds.length} {shownIds.length === 1 ? "channel" : "channels"}
      </div>
      <div className="min-h-0 flex-1">
        <ChatView
          lines={lines}
          isConnected={target?.isConnected ?? false}
          compact
          label="Chat of every tile"
          markOf={markOf}
          keyOf={sharedLineKey}
          top={
            <>
              {errors.map(({ id, error, name }) => (
                <div key={id} className="bg-dark-red/50 px-3 py-2 text-xs text-pale-red" role="alert">
                  {name}: {error}
                </div>
              ))}
              {/* The strip of the channel the input sends to: its toggle and its delay. */}
              {targetId !== null && <InStepBar channelId={targetId} />}
            </>
          }
          input={(ref, chatters) => (
            <ChatInputBar
              ref={ref}
              isConnected={target?.isConnected ?? false}
              broadcasterId={targetId ?? undefined}
              onSend={send}
              modes={target?.modes}
              chatters={chatters}
              leading={chooser}
            />
          )}
        />
      </div>
    </aside>
  );
}

// Before its feed has published, a channel has nowhere to send; the field is disabled then.
const noSend = async () => {};
