import { describe, expect, it } from "vitest";
import { complete, recentChatters, type Chatter, type Completion, type CompletionSources } from "./completion";

const sources: CompletionSources = {
  emoteNames: () => ["Kappa", "KappaPride", "kappaHD", "PogChamp", "catJAM", "Kappa"],
  chatters: () => [
    { login: "ana", displayName: "Ana" },
    { login: "anabel_99", displayName: "Anabel_99" },
    { login: "bob", displayName: "밥" },
  ],
};

/** Presses Tab (or Shift+Tab, "S") in turn, starting with `text` and the caret at "|". */
function press(start: string, keys: string, from: CompletionSources = sources): string[] {
  let text = start.replace("|", "");
  let caret = start.indexOf("|");
  let state: Completion | null = null;
  const seen: string[] = [];
  for (const key of keys) {
    const done = complete(state, text, caret, key === "S", from);
    if (done === null) {
      seen.push("(none)");
      continue;
    }
    ({ state, text, caret } = done);
    seen.push(`${text.slice(0, caret)}|${text.slice(caret)}`);
  }
  return seen;
}

describe("tab completion", () => {
  it.each<[string, string, string, string[]]>([
    ["an emote by prefix, exact case first", "Kap|", "TTTT", ["Kappa |", "KappaPride |", "kappaHD |", "Kappa |"]],
    ["Shift+Tab goes back, and starts from the last", "kap|", "SSS", ["KappaPride |", "Kappa |", "kappaHD |"]],
    ["forth and back again", "Kap|", "TTS", ["Kappa |", "KappaPride |", "Kappa |"]],
    ["any case", "pog|", "T", ["PogChamp |"]],
    ["the last word of a sentence", "so good cat|", "T", ["so good catJAM |"]],
    ["a word before other text", "wow Ka| there", "T", ["wow Kappa| there"]],
    ["no emote starts so", "zzz|", "T", ["(none)"]],
    ["nothing typed", "|", "T", ["(none)"]],
    ["after a blank", "hello |", "T", ["(none)"]],
    ["@ names, most recent speaker first", "hi @an|", "TTT", ["hi @Ana |", "hi @Anabel_99 |", "hi @Ana |"]],
    ["@ alone offers everyone", "@|", "TTT", ["@Ana |", "@Anabel_99 |", "@bob |"]],
    ["a name in another script is offered as the login", "@밥|", "T", ["@bob |"]],
    ["@ with no match", "@zed|", "T", ["(none)"]],
  ])("%s", (_label, start, keys, expected) => {
    expect(press(start, keys)).toEqual(expected);
  });

  it("starts afresh once the user changes the text", () => {
    const first = complete(null, "Kap", 3, false, sources)!;
    expect(first.text).toBe("Kappa ");
    // The user typed on: the old completion is not cycled any more.
    const next = complete(first.state, "Kappa Pog", 9, false, sources)!;
    expect(next.text).toBe("Kappa PogChamp ");
  });

  it("reads the sources on each fresh completion, so names that arrived since are offered", () => {
    const chatters: Chatter[] = [];
    const live: CompletionSources = { emoteNames: () => [], chatters: () => chatters };
    expect(complete(null, "@ze", 3, false, live)).toBeNull();
    chatters.push({ login: "zed", displayName: "Zed" });
    expect(complete(null, "@ze", 3, false, live)!.text).toBe("@Zed ");
  });
});

describe("recent chatters", () => {
  const row = (userName: string, userDisplayName = userName, notice?: object) => ({ userName, userDisplayName, notice });
  it("lists each speaker once, most recent first, and leaves out lines of their own", () => {
    const list = [
      row("ana", "Ana"),
      row("bob"),
      row("ANA", "Ana"),
      row("", "", { kind: "moderation" }),
      row("cy", "Cy", { kind: "sub" }),
    ];
    expect(recentChatters(list)).toEqual([
      { login: "ana", displayName: "Ana" },
      { login: "bob", displayName: "bob" },
    ]);
    expect(recentChatters([row("a"), row("b"), row("c")], 2).map((c) => c.login)).toEqual(["c", "b"]);
  });
});
