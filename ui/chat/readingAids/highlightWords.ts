// The user's highlight words: messages that contain one are drawn like a mention of
// the user. A word matches as a whole word in any case ("ban" in "BAN please", not in
// "banana" or "urban"), and an entry may be a phrase ("good game").

/** A list longer than this, or an entry longer than MAX_WORD_LENGTH, is cut when read or typed. */
export const MAX_WORDS = 100;
export const MAX_WORD_LENGTH = 100;

/**
 * The list as the user typed it, comma-separated: entries trimmed, inner blanks made
 * single spaces, empty ones and repeats in another case dropped, the first spelling kept.
 */
export function parseHighlightWords(text: string): string[] {
  return normaliseHighlightWords(text.split(","));
}

/** `entries` made into a list the matcher takes; anything that is not text is dropped. */
export function normaliseHighlightWords(entries: readonly unknown[]): string[] {
  const seen = new Set<string>();
  const words: string[] = [];
  for (const entry of entries) {
    if (typeof entry !== "string") continue;
    const word = entry.trim().replace(/\s+/gu, " ").slice(0, MAX_WORD_LENGTH).trim();
    const key = word.toLowerCase();
    if (word === "" || seen.has(key)) continue;
    seen.add(key);
    words.push(word);
    if (words.length === MAX_WORDS) break;
  }
  return words;
}

/** The text a settings field shows for the list. */
export const formatHighlightWords = (words: readonly string[]): string => words.join(", ");

/** Answers whether a message's text holds one of the words. */
export type HighlightMatcher = (text: string) => boolean;

// A phrase's single spaces stand for any run of blanks in the message.
const escape = (word: string) => word.replace(/[.*+?^${}()|[\]\\]/gu, "\\$&").replace(/ /gu, "\\s+");

/**
 * One regular expression for the whole list, so a message is looked at once however
 * many words there are. A word's edges are where no letter, digit or underscore
 * touches it, in any script, so "café" is a word of its own and "c++" matches in
 * "I like c++ a lot". Null for an empty list: the feed then skips matching altogether.
 */
export function highlightMatcher(words: readonly string[]): HighlightMatcher | null {
  if (words.length === 0) return null;
  // Longer entries first, so that of "gg" and "gg wp" the longer one is tried first;
  // either matching is enough, but the order keeps the alternation predictable.
  const alternatives = [...words].sort((a, b) => b.length - a.length).map(escape);
  const pattern = new RegExp(`(?<![\\p{L}\\p{N}_])(?:${alternatives.join("|")})(?![\\p{L}\\p{N}_])`, "iu");
  return (text) => pattern.test(text);
}
