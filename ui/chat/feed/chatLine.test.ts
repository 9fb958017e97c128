import { describe, expect, it } from "vitest";
import { badgeKey } from "../decorations/chatBadges";
import type { ChannelDecor } from "../decorations/chatDecorations";
import { EMPTY_DECOR } from "../decorations/chatDecorations";
import { clockText, mentionTargetOf, prepareLine, type LinePart } from "./chatLine";
import { highlightMatcher } from "../readingAids/highlightWords";
import type { CommunityEmote, EmoteService } from "../decorations/communityEmotes";
import type { MessageFragment } from "../connection/eventSubFrames";
import { chatMessage } from "../testing/chatMessage";

const emote = (name: string, service: EmoteService = "seventv", zeroWidth = false, hiddenModifier = false): CommunityEmote => ({
  service,
  id: `${service}-${name}`,
  name,
  src: `http://img/${service}/${name}`,
  zeroWidth,
  ...(hiddenModifier ? { hiddenModifier: true as const } : {}),
});

const decor: ChannelDecor = {
  emotes: new Map(
    [
      emote("Frog"),
      emote("Spin", "bttv"),
      emote("Lurk", "ffz"),
      emote("GlowUp", "bttv"),
      emote("Hat", "seventv", true),
      emote("Rain", "seventv", true),
      emote("Cap", "ffz", true),
      emote("Flip", "ffz", true, true),
    ].map((e) => [e.name, e]),
  ),
  badges: new Map([
    [badgeKey("moderator", "1"), { title: "Moderator", src: "http://img/mod" }],
    [badgeKey("subscriber", "12"), { title: "1-Year Subscriber", src: "http://img/sub12" }],
  ]),
  sections: [],
};

/** Parts as short text: plain text quoted, an emote as [name], overlays after a "+". */
function summary(parts: readonly LinePart[]): string[] {
  return parts.map((part) =>
    typeof part === "string" ? JSON.stringify(part) : `[${[part.name, ...(part.overlays ?? []).map((o) => o.name)].join("+")}]`,
  );
}

const text = (t: string): MessageFragment => ({ type: "text", text: t });
const twitch = (t: string, id = "25"): MessageFragment => ({ type: "emote", text: t, emoteId: id });

describe("prepareLine: emotes", () => {
  it.each<[string, MessageFragment[], string[]]>([
    [
      "community emotes of each service, as whole words",
      [text("hi Frog and Spin Lurk")],
      ['"hi "', "[Frog]", '" and "', "[Spin]", '" "', "[Lurk]"],
    ],
    ["no match for a word that only contains a name, or in another case", [text("Frog, frog Frogs")], ['"Frog, frog Frogs"']],
    ["Twitch's own emote fragment over a community emote of that name", [text("a "), twitch("GlowUp")], ['"a "', "[GlowUp]"]],
    [
      "words of other fragment types stay text",
      [
        { type: "mention", text: "@Frog" },
        { type: "cheermote", text: " Frog" },
      ],
      ['"@Frog Frog"'],
    ],
    ["a zero-width emote over the community emote before it", [text("Frog Hat ok")], ["[Frog+Hat]", '" ok"']],
    ["a zero-width emote over a Twitch emote, across fragments", [twitch("Kappa"), text(" Hat")], ["[Kappa+Hat]"]],
    ["two zero-width emotes stack", [text("Frog  Hat Rain")], ["[Frog+Hat+Rain]"]],
    ["a zero-width emote with nothing under it stands alone", [text("Hat Frog")], ["[Hat]", '" "', "[Frog]"]],
    ["a zero-width emote after a word stands alone", [text("Frog x Hat")], ["[Frog]", '" x "', "[Hat]"]],
    ["a modifier over the emote before it, as zero-width ones are", [text("Frog Cap")], ["[Frog+Cap]"]],
    ["a hidden modifier after an emote is not drawn at all", [text("Frog Flip Hat!")], ["[Frog]", '" Hat!"']],
    ["a hidden modifier after a Twitch emote, then a zero-width one", [twitch("Kappa"), text(" Flip Hat")], ["[Kappa+Hat]"]],
    ["a hidden modifier with nothing under it stands alone", [text("Flip it")], ["[Flip]", '" it"']],
    ["blanks are kept as sent", [text("  Frog   Spin  ")], ['"  "', "[Frog]", '"   "', "[Spin]", '"  "']],
  ])("%s", (_label, fragments, expected) => {
    const line = prepareLine(chatMessage("m", { fragments }), decor, null);
    expect(summary(line.parts)).toEqual(expected);
  });

  it("draws community emotes with the service's image, Twitch's from the CDN", () => {
    const [frog, , kappa] = prepareLine(
      chatMessage("m", { fragments: [text("Frog "), twitch("Kappa", "25")] }),
      decor,
      null,
    ).parts;
    expect(frog).toMatchObject({ name: "Frog", src: "http://img/seventv/Frog" });
    expect(kappa).toMatchObject({ name: "Kappa", src: expect.stringMatching(/\/emoticons\/v2\/25\/default\/dark\/1\.0$/) });
  });
});

describe("prepareLine: badges, mentions, replies", () => {
  const me = mentionTargetOf({ id: "9", login: "QuietLantern" });

  it("keeps known badges in the message's order and leaves out unknown ones", () => {
    const line = prepareLine(
      chatMessage("m", {
        badges: [
          { setId: "subscriber", id: "12" },
          { setId: "glitchcon", id: "1" },
          { setId: "moderator", id: "1" },
        ],
      }),
      decor,
      null,
    );
    expect(line.badgeImages.map((b) => b.title)).toEqual(["1-Year Subscriber", "Moderator"]);
  });

  it.each<[string, MessageFragment[], boolean]>([
    ["a mention fragment with the user's id", [{ type: "mention", text: "@Someone", mentionUserId: "9" }], true],
    ["a mention fragment of someone else", [{ type: "mention", text: "@QuietLantern", mentionUserId: "10" }], false],
    ["@login in another letter case", [text("hey @qUIETlantern hi")], true],
    ["@login as the whole text", [text("@quietlantern")], true],
    ["a longer name that starts with the login", [text("@quietlanterns")], false],
    ["the login without @", [text("quietlantern")], false],
    ["@login with punctuation stuck to it", [text("@quietlantern!")], false],
  ])("mention: %s", (_label, fragments, mentioned) => {
    expect(prepareLine(chatMessage("m", { fragments }), decor, me).mentionsMe).toBe(mentioned);
  });

  it("mentions nobody without a signed-in user, and only by id without a login", () => {
    const fragments = [text("@quietlantern "), { type: "mention", text: "@x", mentionUserId: "9" }];
    expect(prepareLine(chatMessage("m", { fragments }), decor, null).mentionsMe).toBe(false);
    expect(prepareLine(chatMessage("m", { fragments: fragments.slice(0, 1) }), decor, { id: "9", login: null }).mentionsMe).toBe(
      false,
    );
    expect(prepareLine(chatMessage("m", { fragments }), decor, { id: "9", login: null }).mentionsMe).toBe(true);
  });

  it("writes the reply line from the parent's name and text", () => {
    const reply = { parentMessageId: "p", parentUserName: "Bo", parentMessageBody: "is it Frog?" };
    expect(prepareLine(chatMessage("m", { reply }), decor, null).replyText).toBe("Replying to @Bo: is it Frog?");
    expect(prepareLine(chatMessage("m"), decor, null).replyText).toBeNull();
  });

  it("prepares a prepared line again from its fragments, with new emotes", () => {
    const first = prepareLine(chatMessage("m", { fragments: [text("Frog")] }), { ...decor, emotes: new Map() }, null);
    expect(summary(first.parts)).toEqual(['"Frog"']);
    expect(summary(prepareLine(first, decor, null).parts)).toEqual(["[Frog]"]);
  });
});

describe("highlight words in a prepared line", () => {
  const words = highlightMatcher(["giveaway", "good game"])!;
  const me = mentionTargetOf({ id: "42", login: "me" });
  it.each<[string, MessageFragment[], string, boolean]>([
    ["a word in the text", [{ type: "text", text: "GIVEAWAY at nine" }], "1", true],
    [
      "a phrase across a mention fragment",
      [
        { type: "text", text: "good " },
        { type: "text", text: "game all" },
      ],
      "1",
      true,
    ],
    ["a word inside another", [{ type: "text", text: "giveaways" }], "1", false],
    ["the user's own message", [{ type: "text", text: "giveaway soon" }], "42", false],
  ])("%s", (_label, fragments, userId, highlighted) => {
    const line = prepareLine(chatMessage("m", { fragments, userId }), EMPTY_DECOR, me, words);
    expect(line.highlighted === true).toBe(highlighted);
  });

  it("drops the mark when prepared again without the word", () => {
    const line = prepareLine(chatMessage("m", { fragments: [{ type: "text", text: "giveaway" }] }), EMPTY_DECOR, me, words);
    expect(line.highlighted).toBe(true);
    expect(prepareLine(line, EMPTY_DECOR, me, highlightMatcher(["raid"])).highlighted).toBeUndefined();
    expect(prepareLine(line, EMPTY_DECOR, me, null).highlighted).toBeUndefined();
  });
});

describe("cheers and gigantified emotes", () => {
  const cheerDecor: ChannelDecor = {
    ...EMPTY_DECOR,
    cheermotes: new Map([
      [
        "cheer",
        [
          { minBits: 1, color: "#979797", src: "http://img/cheer1" },
          { minBits: 100, color: "#9c3ee8", src: "http://img/cheer100" },
        ],
      ],
    ]),
  };
  const cheer = (text: string, prefix: string, bits: number): MessageFragment => ({
    type: "cheermote",
    text,
    cheermote: { prefix, bits, tier: bits },
  });

  it.each<[string, MessageFragment[], ChannelDecor, unknown[]]>([
    [
      "a cheer is its tier's image and the bits",
      [cheer("Cheer150", "cheer", 150), { type: "text", text: " go" }],
      cheerDecor,
      [{ name: "Cheer150", src: "http://img/cheer100", cheer: { bits: 150, color: "#9c3ee8" } }, " go"],
    ],
    ["before the cheermotes load it stays text", [cheer("Cheer150", "cheer", 150)], EMPTY_DECOR, ["Cheer150"]],
    ["a prefix the channel does not know stays text", [cheer("Corgo5", "corgo", 5)], cheerDecor, ["Corgo5"]],
    // A cheermote fragment without a well-formed cheermote is only its text.
    ["a malformed cheer stays text", [{ type: "cheermote", text: "Cheer0" }], cheerDecor, ["Cheer0"]],
  ])("%s", (_, fragments, decor, expected) => {
    expect(prepareLine(chatMessage("m", { fragments }), decor, null).parts).toEqual(
      expected.map((part) => (typeof part === "string" ? part : expect.objectContaining(part))),
    );
  });

  it("draws only the last Twitch or community emote of a gigantified message large", () => {
    const fragments: MessageFragment[] = [
      { type: "emote", text: "Kappa", emoteId: "25" },
      { type: "text", text: " Frog " },
      { type: "emote", text: "Kappa", emoteId: "25" },
    ];
    const parts = prepareLine(chatMessage("m", { fragments, messageType: "power_ups_gigantified_emote" }), decor, null).parts;
    expect(parts.map((p) => (typeof p === "string" ? p : (p.large ?? false)))).toEqual([false, " ", false, " ", true]);
    const plain = prepareLine(chatMessage("m", { fragments }), decor, null).parts;
    expect(plain.some((p) => typeof p !== "string" && p.large)).toBe(false);
  });
});

describe("replies", () => {
  const reply = { parentMessageId: "p", parentUserName: "Bo", parentMessageBody: "hi", parentUserLogin: "bo" };
  const text = (parts: readonly LinePart[]) => parts.map((p) => (typeof p === "string" ? p : `[${p.name}]`)).join("");

  it.each<[string, MessageFragment[], string]>([
    ["the service's leading @parent goes", [{ type: "text", text: "@bo yes indeed" }], "yes indeed"],
    [
      "as a mention fragment too",
      [
        { type: "mention", text: "@bo", mentionUserId: "9" },
        { type: "text", text: " yes" },
      ],
      "yes",
    ],
    ["in any case", [{ type: "text", text: "@BO yes" }], "yes"],
    ["a longer name is not the parent's", [{ type: "text", text: "@bobby yes" }], "@bobby yes"],
    ["a mention further in stays", [{ type: "text", text: "yes @bo" }], "yes @bo"],
    ["a reply of nothing but the mention is empty", [{ type: "text", text: "@bo" }], ""],
  ])("%s", (_, fragments, expected) => {
    expect(text(prepareLine(chatMessage("m", { fragments, reply }), EMPTY_DECOR, null).parts)).toBe(expected);
  });

  it("keeps the thread line, and counts a reply to the user as a mention of them", () => {
    const line = prepareLine(chatMessage("m", { fragments: [{ type: "text", text: "@bo hey" }], reply }), EMPTY_DECOR, {
      id: "9",
      login: "bo",
    });
    expect(line.replyText).toBe("Replying to @Bo: hi");
    expect(line.mentionsMe).toBe(true);
  });
});

describe("clock text", () => {
  it.each<[Date, string]>([
    [new Date(2026, 0, 1, 0, 0), "00:00"],
    [new Date(2026, 0, 1, 9, 5), "09:05"],
    [new Date(2026, 0, 1, 23, 59, 59), "23:59"],
  ])("%s is %s", (at, text) => {
    expect(clockText(at)).toBe(text);
  });
});
