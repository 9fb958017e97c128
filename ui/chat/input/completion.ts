// Tab completion in the chat input: the word before the caret completes to an emote
// name (Twitch's the user can send, and the channel's community emotes), or, after
// an "@", to the name of someone who spoke in the channel lately. Tab again goes on
// to the next candidate and Shift+Tab back, until the user changes the text.

/** Someone who spoke in the channel, as the feed holds them. */
export interface Chatter {
  login: string;
  displayName: string;
}

/** What a row must tell: who sent it, and whether it is a line of its own (a moderator's, a notice). */
export interface SpokenRow {
  userName: string;
  userDisplayName: string;
  notice?: unknown;
}

/** At most this many names are offered: the most recent speakers of a busy channel. */
export const MAX_CHATTERS = 200;

/** The channel's recent speakers, most recent first, each once. */
export function recentChatters(rows: readonly SpokenRow[], limit = MAX_CHATTERS): Chatter[] {
  const seen = new Set<string>();
  const chatters: Chatter[] = [];
  for (let i = rows.length - 1; i >= 0 && chatters.length < limit; i--) {
    const row = rows[i];
    if (row.notice !== undefined || row.userName === "") continue;
    const login = row.userName.toLowerCase();
    if (seen.has(login)) continue;
    seen.add(login);
    chatters.push({ login, displayName: row.userDisplayName });
  }
  return chatters;
}

/**
 * How a chatter is written after "@": their display name where it is their login in
 * another case, else the login (a display name in another script is not what Twitch
 * matches a mention by).
 */
export function chatterHandle(chatter: Chatter): string {
  return chatter.displayName.toLowerCase() === chatter.login ? chatter.displayName : chatter.login;
}

export interface CompletionSources {
  emoteNames: () => Iterable<string>;
  chatters: () => readonly Chatter[];
}

/** The candidates for `word`, the text from the last blank before the caret up to it. */
export function candidatesFor(word: string, sources: CompletionSources): string[] {
  if (word.startsWith("@")) {
    const prefix = word.slice(1).toLowerCase();
    const names: string[] = [];
    for (const chatter of sources.chatters()) {
      if (chatter.login.startsWith(prefix) || chatter.displayName.toLowerCase().startsWith(prefix)) {
        names.push(`@${chatterHandle(chatter)}`);
      }
    }
    return names;
  }
  if (word === "") return [];
  const prefix = word.toLowerCase();
  const names = new Set<string>();
  for (const name of sources.emoteNames()) if (name.toLowerCase().startsWith(prefix)) names.add(name);
  // Names that begin exactly as typed come first, then the rest; each group A to Z.
  const exact = (name: string) => (name.startsWith(word) ? 0 : 1);
  return [...names].sort((a, b) => exact(a) - exact(b) || a.toLowerCase().localeCompare(b.toLowerCase()) || (a < b ? -1 : 1));
}

/** A completion under way: the text around the completed word, and what Tab offers. */
export interface Completion {
  before: string;
  after: string;
  candidates: readonly string[];
  index: number;
  /** The text as the completion left it; any other text starts afresh. */
  text: string;
}

export interface Completed {
  state: Completion;
  text: string;
  caret: number;
}

function place(before: string, after: string, candidates: readonly string[], index: number): Completed {
  const inserted = after.startsWith(" ") ? candidates[index] : `${candidates[index]} `;
  const text = before + inserted + after;
  return { state: { before, after, candidates, index, text }, text, caret: before.length + inserted.length };
}

/**
 * One press of Tab (`back` for Shift+Tab) in `text` with the caret at `caret`: the
 * completed text and caret, or null when there is nothing to complete (the key then
 * does what it does anyway: it moves the focus).
 */
export function complete(
  state: Completion | null,
  text: string,
  caret: number,
  back: boolean,
  sources: CompletionSources,
): Completed | null {
  if (state !== null && state.text === text) {
    const count = state.candidates.length;
    return place(state.before, state.after, state.candidates, (state.index + (back ? count - 1 : 1)) % count);
  }
  const head = text.slice(0, caret);
  const word = /\S*$/u.exec(head)![0];
  const candidates = candidatesFor(word, sources);
  if (candidates.length === 0) return null;
  return place(head.slice(0, head.length - word.length), text.slice(caret), candidates, back ? candidates.length - 1 : 0);
}
