// The chat panel's input bar: text field (with Tab completion), emote button with its
// picker, send button.
import {
  memo,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type FormEvent,
  type KeyboardEvent,
  type ReactNode,
  type Ref,
} from "react";
import { EmotePicker } from "./EmotePicker";
import { complete, type Chatter, type Completion } from "./completion";
import { type Emote, type EmoteCategory } from "../decorations/emoteCatalogue";
import { useTwitchEmotes } from "../decorations/useTwitchEmotes";
import { ChatDecorations } from "../decorations/chatDecorations";
import { InStepToggle } from "../inStep/InStepBar";
import { NO_MODES, type ChatModes } from "../connection/eventSubFrames";
import { insertEmoteName, modePhrases } from "./inputRules";

export interface ChatInputBarProps {
  isConnected: boolean;
  /** The channel, for the picker's community emotes. */
  broadcasterId?: string;
  /** Never fails: the feed turns failures into its error text. `reply`: the message the text answers. */
  onSend: (text: string, reply?: ReplyTarget) => Promise<void>;
  /** The chat's modes that bind the user; named above the field while any is on. */
  modes?: ChatModes;
  /** The channel's recent speakers, most recent first, for completing "@" names; asked on Tab. */
  chatters?: () => readonly Chatter[];
  ref?: Ref<ChatInputHandle>;
  /** Drawn before the text field (the shared column's channel chooser). */
  leading?: ReactNode;
}

/** The message a reply answers: its id in its channel, and whom it names. */
export interface ReplyTarget {
  messageId: string;
  broadcasterId: string;
  userName: string;
}

/** What the panel around the bar may do to it. */
export interface ChatInputHandle {
  /** Puts "@name " into the field (after what is there) and the focus in it, as the user card's "Mention". */
  mention: (name: string) => void;
  /** The next message sent answers this one, until sent or cancelled; the focus goes to the field. */
  replyTo: (target: ReplyTarget) => void;
}

const NO_CHATTERS = () => [];

/**
 * Loads the user's Twitch emotes (from the page's cache when a picker already has)
 * and hands their categories over. Drawn only once the field has had the focus, so a
 * wall of nine chats asks for the catalogue only when someone is about to type.
 */
function TwitchEmoteNames({
  broadcasterId,
  onLoaded,
}: {
  broadcasterId: string | null;
  onLoaded: (categories: readonly EmoteCategory[]) => void;
}) {
  const { categories } = useTwitchEmotes(undefined, broadcasterId);
  useEffect(() => onLoaded(categories), [categories, onLoaded]);
  return null;
}

/**
 * Seconds left before slow mode lets the user send again, counted from their last
 * send; 0 when nothing holds them back.
 */
function useSlowWait(slowSeconds: number | null): { left: number; sent: () => void } {
  const [until, setUntil] = useState<number | null>(null);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (until === null) return;
    const handle = setInterval(() => {
      const at = Date.now();
      setNow(at);
      if (at >= until) setUntil(null);
    }, 250);
    return () => clearInterval(handle);
  }, [until]);
  // Slow mode turned off (or shortened to nothing) releases the wait at once.
  const left = until === null || slowSeconds === null ? 0 : Math.max(0, Math.ceil((until - now) / 1000));
  const sent = () => {
    if (slowSeconds === null) return;
    const at = Date.now();
    setNow(at);
    setUntil(at + slowSeconds * 1000);
  };
  return { left, sent };
}

/** Memoised so that new messages in the list above do not redraw it. */
export const ChatInputBar = memo(function ChatInputBar({
  isConnected,
  broadcasterId,
  onSend,
  modes = NO_MODES,
  chatters = NO_CHATTERS,
  ref,
  leading,
}: ChatInputBarProps) {
  const [input, setInput] = useState("");
  const [pickerOpen, setPickerOpen] = useState(false);
  const [reply, setReply] = useState<ReplyTarget | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const formRef = useRef<HTMLFormElement>(null);

  useImperativeHandle(
    ref,
    () => ({
      mention: (name: string) => {
        setInput((current) => insertEmoteName(current, `@${name}`));
        inputRef.current?.focus();
      },
      replyTo: (target: ReplyTarget) => {
        setReply(target);
        inputRef.current?.focus();
      },
    }),
    [],
  );

  // Tab completion: the emote names come from what the catalogue and the channel's
  // decorations already hold, read at the moment of the key.
  const [wantsTwitchEmotes, setWantsTwitchEmotes] = useState(false);
  const twitchEmotes = useRef<readonly EmoteCategory[]>([]);
  const onTwitchEmotes = useRef((categories: readonly EmoteCategory[]) => void (twitchEmotes.current = categories)).current;
  const completion = useRef<Completion | null>(null);
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Tab" || event.altKey || event.ctrlKey || event.metaKey) return;
    const caret = event.currentTarget.selectionStart ?? input.length;
    const done = complete(completion.current, input, caret, event.shiftKey, {
      *emoteNames() {
        for (const category of twitchEmotes.current) for (const emote of category.emotes) yield emote.name;
        // The feed keeps the channel's decorations loaded; the bar only reads them.
        if (broadcasterId) yield* ChatDecorations.getInstance().getDecor(broadcasterId).emotes.keys();
      },
      chatters,
    });
    if (done === null) return;
    event.preventDefault();
    completion.current = done.state;
    caretAfterRender.current = done.caret;
    setInput(done.text);
  };
  // Once React has put the completed text in, the caret goes after the completed word.
  const caretAfterRender = useRef<number | null>(null);
  useLayoutEffect(() => {
    const caret = caretAfterRender.current;
    caretAfterRender.current = null;
    if (caret !== null) inputRef.current?.setSelectionRange(caret, caret);
  }, [input]);

  // Closing the picker (its button or Escape) gives the focus back to the field.
  const closePicker = useRef(() => {
    setPickerOpen(false);
    inputRef.current?.focus();
  }).current;

  const onSelectEmote = (emote: Emote) => {
    setInput((current) => insertEmoteName(current, emote.name));
    inputRef.current?.focus();
  };

  const slow = useSlowWait(modes.slowSeconds);
  const phrases = modePhrases(modes);
  const canSend = isConnected && input.trim().length > 0 && slow.left === 0;

  const onSubmit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (input.trim().length === 0 || slow.left > 0) return;
    slow.sent();
    // The untrimmed text goes on: the client trims it.
    await (reply ? onSend(input, reply) : onSend(input));
    setInput("");
    setReply(null);
    setPickerOpen(false);
  };

  return (
    <form ref={formRef} onSubmit={onSubmit} className="relative border-t border-border-grey bg-panel p-2">
      {pickerOpen && (
        <EmotePicker onSelectEmote={onSelectEmote} onClose={closePicker} anchor={formRef} broadcasterId={broadcasterId} />
      )}
      {reply && (
        <div className="mb-1 flex items-center gap-1 text-xs text-secondary" data-testid="chat-reply">
          <span className="min-w-0 flex-1 truncate">Replying to @{reply.userName}</span>
          <button
            type="button"
            aria-label="Cancel reply"
            title="Cancel reply"
            onClick={() => setReply(null)}
            className="rounded px-1 text-secondary hover:bg-border-grey hover:text-white"
          >
            ×
          </button>
        </div>
      )}
      {phrases.length > 0 && (
        <div className="mb-1 flex items-start gap-1 text-xs text-secondary" data-testid="chat-modes" role="status">
          <svg className="mt-0.5 h-3 w-3 shrink-0" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
            <path d="M12 2a5 5 0 0 0-5 5v3H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-8a2 2 0 0 0-2-2h-1V7a5 5 0 0 0-5-5zm-3 8V7a3 3 0 0 1 6 0v3z" />
          </svg>
          {/* Wrapped, not cut: in a narrow tile the last mode named is often the one that holds the user back. */}
          <span className="min-w-0">
            {phrases.join(" · ")}
            {slow.left > 0 && ` · wait ${slow.left}s`}
          </span>
        </div>
      )}
      {/* A container, so that in a narrow chat the in-step toggle gives way to the field. */}
      <div className="@container flex items-center gap-1">
        {wantsTwitchEmotes && <TwitchEmoteNames broadcasterId={broadcasterId ?? null} onLoaded={onTwitchEmotes} />}
        {leading}
        <input
          ref={inputRef}
          type="text"
          value={input}
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={onKeyDown}
          onFocus={() => setWantsTwitchEmotes(true)}
          placeholder="Message"
          disabled={!isConnected}
          className="min-w-0 flex-1 rounded bg-border-grey px-2 py-1.5 text-xs text-white placeholder:text-faint focus:outline-none focus:ring-2 focus:ring-ring-purple disabled:opacity-50"
        />
        <button
          type="button"
          title="Emotes"
          aria-label="Emotes"
          aria-pressed={pickerOpen}
          disabled={!isConnected}
          onClick={() => setPickerOpen((open) => !open)}
          className={`rounded p-1.5 disabled:opacity-50 ${
            pickerOpen ? "bg-accent text-white" : "bg-border-grey text-secondary hover:bg-dim hover:text-white"
          }`}
        >
          <svg className="h-4 w-4" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
            <circle cx="12" cy="12" r="9" />
            <path strokeLinecap="round" d="M8.5 14.5a4.5 4.5 0 0 0 7 0" />
            <circle cx="9" cy="10" r="0.75" fill="currentColor" />
            <circle cx="15" cy="10" r="0.75" fill="currentColor" />
          </svg>
        </button>
        {broadcasterId && <InStepToggle channelId={broadcasterId} />}
        <button
          type="submit"
          title="Send"
          aria-label="Send"
          disabled={!canSend}
          className="rounded bg-accent p-1.5 text-white hover:bg-ring-purple disabled:cursor-not-allowed disabled:opacity-50"
        >
          <svg className="h-4 w-4" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
            <path d="M2.01 21 23 12 2.01 3 2 10l15 2-15 2z" />
          </svg>
        </button>
      </div>
    </form>
  );
});
