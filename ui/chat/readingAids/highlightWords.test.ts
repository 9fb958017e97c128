import { describe, expect, it } from "vitest";
import { highlightMatcher, parseHighlightWords } from "./highlightWords";

describe("highlight words", () => {
  it.each<[string, string[], string, boolean]>([
    ["a word alone", ["ban"], "ban", true],
    ["in another case", ["ban"], "BAN please", true],
    ["between punctuation", ["ban"], "(ban!)", true],
    ["inside a longer word", ["ban"], "banana", false],
    ["at the end of a longer word", ["ban"], "urban", false],
    ["joined by an underscore", ["ban"], "ban_hammer", false],
    ["joined by a digit", ["gg"], "gg2", false],
    ["next to an accented letter", ["caf"], "café", false],
    ["an accented word itself", ["café"], "un CAFÉ noir", true],
    ["a word of symbols between blanks", ["c++"], "I like c++ a lot", true],
    ["a pattern's own characters taken literally", ["a.b"], "axb", false],
    ["a phrase, whatever the blanks", ["good game"], "that was a GOOD    game", true],
    ["a phrase cut short", ["good game"], "good gamer", false],
    ["any of several", ["raid", "giveaway"], "giveaway soon", true],
    ["none of several", ["raid", "giveaway"], "nothing here", false],
    ["after an @", ["ana"], "@ana hi", true],
  ])("%s", (_label, words, text, matches) => {
    expect(highlightMatcher(words)!(text)).toBe(matches);
  });

  it("has no matcher for an empty list", () => {
    expect(highlightMatcher([])).toBeNull();
  });

  it.each<[string, string, string[]]>([
    ["blanks and empty entries", " gg , ,giveaway,", ["gg", "giveaway"]],
    ["repeats in another case, the first spelling kept", "GG, gg, Gg", ["GG"]],
    ["inner blanks made single", "good \t  game", ["good game"]],
    ["nothing", "", []],
  ])("reads the typed list: %s", (_label, text, words) => {
    expect(parseHighlightWords(text)).toEqual(words);
  });
});
