import { describe, expect, it } from "vitest";
import { applyChannelEvent, CHAT_CLEARED, userClearedText } from "./channelEvents";
import { EMPTY_DECOR } from "../decorations/chatDecorations";
import { prepareLine, type ChatLine } from "./chatLine";
import { MAX_MESSAGES } from "./messageWindow";
import { chatMessage } from "../testing/chatMessage";
import { chatRowElement } from "../list/rowElement";

const me = { id: "42", login: "me" };
const line = (id: string, userId = "1", text = id) =>
  prepareLine(chatMessage(id, { userId, fragments: [{ type: "text", text }] }), EMPTY_DECOR, me);
const apply = (list: readonly ChatLine[], event: Parameters<typeof applyChannelEvent>[1]) =>
  applyChannelEvent(list, event, EMPTY_DECOR, me);
const ids = (list: readonly ChatLine[]) =>
  list.map((l) => (l.notice ? `[${l.notice.text}]` : l.deleted ? `${l.id}(deleted)` : l.id));

describe("applyChannelEvent", () => {
  it("a deletion keeps the row and drops its words for good, mention and reply included", () => {
    const mention = prepareLine(
      chatMessage("b", {
        fragments: [{ type: "text", text: "hey @me" }],
        reply: { parentMessageId: "a", parentUserName: "x", parentMessageBody: "y" },
      }),
      EMPTY_DECOR,
      me,
    );
    expect(mention.mentionsMe).toBe(true);
    const list = [line("a"), mention, line("c")];
    const after = apply(list, { kind: "messageDeleted", broadcasterId: "100", messageId: "b" });
    expect(ids(after)).toEqual(["a", "b(deleted)", "c"]);
    expect(after[1]).toMatchObject({ parts: [], fragments: [], mentionsMe: false, replyText: null });
    // Prepared again (new emotes, say), the row stays wordless.
    expect(prepareLine(after[1]!, EMPTY_DECOR, me)).toMatchObject({
      deleted: true,
      parts: [],
      mentionsMe: false,
      replyText: null,
    });
  });

  it("a deletion of a message not held, or held deleted already, leaves the same list", () => {
    const list = [line("a")];
    expect(apply(list, { kind: "messageDeleted", broadcasterId: "100", messageId: "zz" })).toBe(list);
    const once = apply(list, { kind: "messageDeleted", broadcasterId: "100", messageId: "a" });
    expect(apply(once, { kind: "messageDeleted", broadcasterId: "100", messageId: "a" })).toBe(once);
  });

  it("a timeout or ban hides that user's rows, keeps notices, and says so once", () => {
    const notice = apply([], {
      kind: "notice",
      broadcasterId: "100",
      message: chatMessage("n", { userId: "9", fragments: [] }),
      notice: { kind: "sub", systemText: "Bob subscribed at Tier 1.", color: null },
    });
    const list = [line("a", "9"), line("b", "2"), ...notice, line("c", "9")];
    const after = apply(list, { kind: "userCleared", broadcasterId: "100", userId: "9", userName: "Bob" });
    expect(ids(after)).toEqual(["b", "[Bob subscribed at Tier 1.]", `[${userClearedText("Bob")}]`]);
  });

  it("a clearing leaves only its line", () => {
    const after = apply([line("a"), line("b")], { kind: "chatCleared", broadcasterId: "100" });
    expect(ids(after)).toEqual([`[${CHAT_CLEARED}]`]);
    expect(after[0]!.notice?.kind).toBe("moderation");
  });

  it("a notice becomes a row with the service's sentence, or its kind's label when it sent none", () => {
    const raid = apply([line("a")], {
      kind: "notice",
      broadcasterId: "100",
      message: chatMessage("r", { fragments: [] }),
      notice: { kind: "raid", systemText: "12 raiders from Ann have joined!", color: null },
    });
    const announcement = apply(raid, {
      kind: "notice",
      broadcasterId: "100",
      message: chatMessage("n", { fragments: [{ type: "text", text: "stream at 8" }] }),
      notice: { kind: "announcement", systemText: " ", color: "BLUE" },
    });
    expect(ids(announcement)).toEqual(["a", "[12 raiders from Ann have joined!]", "[Announcement]"]);
    expect(announcement[2]).toMatchObject({ parts: ["stream at 8"], notice: { kind: "announcement", color: "BLUE" } });
    // A notice delivered twice is drawn once, like a message.
    expect(
      apply(announcement, {
        kind: "notice",
        broadcasterId: "100",
        message: chatMessage("n"),
        notice: { kind: "sub", systemText: "x", color: null },
      }),
    ).toBe(announcement);
  });

  it("a notice of a kind the program does not know is a plain line of Twitch's own sentence, without the chatter's words", () => {
    const [other] = apply([], {
      kind: "notice",
      broadcasterId: "100",
      message: chatMessage("w", { fragments: [{ type: "text", text: "hello" }] }),
      notice: { kind: "other", systemText: "Ann watched 5 streams in a row!", color: null },
    });
    expect(other?.notice).toEqual({ kind: "other", text: "Ann watched 5 streams in a row!", color: null });
    const row = chatRowElement(other!, { compact: false, timestamps: false, animate: true });
    expect([row.dataset.notice, row.textContent]).toEqual(["other", "Ann watched 5 streams in a row!"]);
  });

  it("a full list still holds at most the window's count after a notice or a clearing line", () => {
    const full = Array.from({ length: MAX_MESSAGES }, (_, i) => line(`m${i}`, "1"));
    const withNotice = apply(full, {
      kind: "notice",
      broadcasterId: "100",
      message: chatMessage("n", { fragments: [] }),
      notice: { kind: "sub", systemText: "s", color: null },
    });
    expect(withNotice).toHaveLength(MAX_MESSAGES);
    expect(withNotice.at(-1)!.notice?.text).toBe("s");
  });

  it("a mode change leaves the list as it is", () => {
    const list = [line("a")];
    expect(
      apply(list, {
        kind: "modes",
        broadcasterId: "100",
        modes: { slowSeconds: 3, followersMinutes: null, subscribersOnly: false, emoteOnly: false },
      }),
    ).toBe(list);
  });
});
