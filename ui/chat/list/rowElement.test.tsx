import { screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { cdnUrl } from "../../lib/settings";
import { badgeKey } from "../decorations/chatBadges";
import { EMPTY_DECOR, type ChannelDecor } from "../decorations/chatDecorations";
import { prepareLine, type ChatLine } from "../feed/chatLine";
import { highlightMatcher } from "../readingAids/highlightWords";
import type { CommunityEmote } from "../decorations/communityEmotes";
import type { ChatMessage, MessageFragment } from "../connection/eventSubFrames";
import { chatMessage, shownSource } from "../testing/chatMessage";
import { chatRowElement } from "./rowElement";
import { PAGE_BACKGROUND, readableOn } from "../../lib/readableColor";

function message(fragments: MessageFragment[], overrides: Partial<ChatMessage> = {}): ChatMessage {
  return chatMessage("m1", { userDisplayName: "Ana", fragments, ...overrides });
}

const emote = (name: string, zeroWidth = false): CommunityEmote => ({
  service: "seventv",
  id: `id-${name}`,
  name,
  src: `http://img/${name}/1x.webp`,
  srcSet: `http://img/${name}/1x.webp 1x, http://img/${name}/2x.webp 2x`,
  zeroWidth,
});

const decor: ChannelDecor = {
  emotes: new Map([
    ["Frog", emote("Frog")],
    ["Hat", emote("Hat", true)],
    ["<b>x</b>", emote("<b>x</b>")],
  ]),
  badges: new Map([
    [
      badgeKey("moderator", "1"),
      { title: "Moderator", src: "http://img/mod/1", srcSet: "http://img/mod/1 1x, http://img/mod/2 2x" },
    ],
  ]),
  sections: [],
};

/** Puts one built row on the page, in place of the last. */
function show(line: ChatLine, compact = false, animate = true) {
  const container = document.createElement("div");
  container.append(chatRowElement(line, { compact, timestamps: false, animate }));
  document.body.replaceChildren(container);
  return { container };
}

function draw(msg: ChatMessage, compact = false, me: { id: string; login: string } | null = null, with_: ChannelDecor = decor) {
  return show(prepareLine(msg, with_, me), compact);
}

afterEach(() => document.body.replaceChildren());

describe("chat row", () => {
  it("shows markup in a message, a reply and an emote name as text", () => {
    const text = "<img src=x onerror=alert(1)>";
    const { container } = draw(
      message([{ type: "text", text }], {
        reply: { parentMessageId: "p", parentUserName: "<i>Bo</i>", parentMessageBody: "<script>alert(1)</script>" },
      }),
      false,
      null,
      EMPTY_DECOR,
    );
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getByText("Replying to @<i>Bo</i>: <script>alert(1)</script>")).toBeInTheDocument();
    expect(container.querySelector("img, i, script")).toBeNull();
  });

  it("draws the sender in their colour, then the fragments", () => {
    const { container } = draw(message([{ type: "text", text: "hello" }], { userColor: "#00FF7F" }), false, null, EMPTY_DECOR);
    expect(screen.getByText("Ana")).toHaveStyle({ color: "#00FF7F" });
    expect(container.textContent).toBe("Ana: hello");
  });

  it("lightens a colour too dark to read on the page, and draws no colour that is none", () => {
    for (const [userColor, drawn] of [
      ["#0000FF", readableOn("#0000FF", PAGE_BACKGROUND, "#9146FF")],
      ["red; background: url(x)", readableOn("#9146FF", PAGE_BACKGROUND, "#9146FF")],
    ]) {
      const row = chatRowElement(prepareLine(message([], { userColor }), EMPTY_DECOR, null), {
        compact: false,
        timestamps: false,
        animate: true,
      });
      const name = row.querySelector<HTMLElement>("[data-user-card]")!;
      const probe = document.createElement("b");
      probe.style.color = drawn;
      expect(name.style.color).toBe(probe.style.color);
      expect(drawn).not.toBe("#0000FF");
    }
  });

  it.each([
    ["an emote without id", { type: "emote", text: "Kappa" }],
    ["a mention carrying an emote id", { type: "mention", text: "@bob", emoteId: "25" }],
    ["an unknown type", { type: "cheermote", text: "Cheer100" }],
  ])("shows %s as text", (_label, fragment) => {
    const { container } = draw(message([fragment]), false, null, EMPTY_DECOR);
    expect(container.querySelector("img")).toBeNull();
    expect(screen.getByText(fragment.text)).toBeInTheDocument();
  });

  it.each([
    [false, "h-6", "px-3"],
    [true, "h-4", "px-1.5"],
  ])("draws emotes with both densities (compact %s)", (compact, height, padding) => {
    const { container } = draw(message([{ type: "emote", text: "Kappa", emoteId: "25" }]), compact);
    const image = screen.getByRole("img", { name: "Kappa" });
    const base = `${cdnUrl}/emoticons/v2/25/default/dark`;
    // The candidates alone: with a `src` beside them WebKit would set the image up twice.
    expect(image).not.toHaveAttribute("src");
    expect(image).toHaveAttribute("srcset", `${base}/1.0 1x, ${base}/2.0 2x`);
    expect(image).toHaveAttribute("title", "Kappa");
    expect(image).toHaveClass(height);
    expect(container.firstElementChild).toHaveClass(padding);
  });

  it("draws community emotes and badges as images named by their text, and a zero-width emote over the one before", () => {
    const { container } = draw(
      message([{ type: "text", text: "a Frog Hat b <b>x</b>" }], {
        badges: [
          { setId: "moderator", id: "1" },
          { setId: "nosuch", id: "1" },
        ],
      }),
    );
    const badge = screen.getByRole("img", { name: "Moderator" });
    expect(badge).toHaveAttribute("title", "Moderator");
    expect(badge).toHaveAttribute("srcset", "http://img/mod/1 1x, http://img/mod/2 2x");
    const frog = screen.getByRole("img", { name: "Frog" });
    expect(frog).toHaveAttribute("srcset", "http://img/Frog/1x.webp 1x, http://img/Frog/2x.webp 2x");
    // The overlay shares a box with the emote it covers, and takes no room of its own.
    const hat = screen.getByRole("img", { name: "Hat" });
    expect(hat.parentElement).toBe(frog.parentElement);
    expect(hat).toHaveClass("absolute");
    expect(screen.getByRole("img", { name: "<b>x</b>" })).toHaveAttribute("title", "<b>x</b>");
    expect(container.querySelector("b")).toBeNull();
    // Badge, name, colon, then the parts: the unknown badge left no trace.
    expect(container.querySelectorAll("img")).toHaveLength(4);
    expect(container.textContent).toBe("Ana: a  b ");
  });

  it("tints a message that mentions the signed-in user and gives it an accent bar", () => {
    const me = { id: "9", login: "quietlantern" };
    const mentioned = draw(message([{ type: "text", text: "hi @QuietLantern" }]), false, me).container;
    expect(mentioned.firstElementChild).toHaveClass("border-l-2", "border-accent");
    expect(mentioned.firstElementChild).toHaveAttribute("data-mention");
    const other = draw(message([{ type: "text", text: "hi @quietlanternx" }]), false, me).container;
    expect(other.firstElementChild).not.toHaveClass("border-l-2");
    expect(other.firstElementChild).not.toHaveAttribute("data-mention");

    // A highlight word is drawn the same way.
    const words = highlightMatcher(["giveaway"]);
    const highlighted = show(prepareLine(message([{ type: "text", text: "Giveaway!" }]), decor, me, words)).container;
    expect(highlighted.firstElementChild).toHaveClass("border-l-2", "border-accent");
    expect(highlighted.firstElementChild).toHaveAttribute("data-highlight");
  });

  it("draws each emote's still image when emotes do not move, and the moving one otherwise", () => {
    const dancing = { ...emote("Dance"), still: { src: "http://img/Dance/1x_static.webp" } };
    const with_ = { ...decor, emotes: new Map([...decor.emotes, ["Dance", dancing]]) };
    const msg = prepareLine(
      message([
        { type: "text", text: "Dance Frog " },
        { type: "emote", text: "Kappa", emoteId: "25" },
      ]),
      with_,
      null,
    );
    const sources = (animate: boolean) => [...show(msg, false, animate).container.querySelectorAll("img")].map(shownSource);
    expect(sources(true)).toEqual([
      "http://img/Dance/1x.webp",
      "http://img/Frog/1x.webp",
      `${cdnUrl}/emoticons/v2/25/default/dark/1.0`,
    ]);
    // An emote without a still image (Frog) is drawn as it is.
    expect(sources(false)).toEqual([
      "http://img/Dance/1x_static.webp",
      "http://img/Frog/1x.webp",
      `${cdnUrl}/emoticons/v2/25/static/dark/1.0`,
    ]);
  });
});

describe("message kinds in a row", () => {
  const draw = (overrides: Partial<ChatMessage>, fragments: MessageFragment[] = [{ type: "text", text: "hi" }]) =>
    chatRowElement(prepareLine(message(fragments, overrides), EMPTY_DECOR, null), {
      compact: false,
      timestamps: false,
      animate: true,
    });

  it.each<[string, Partial<ChatMessage>, (row: HTMLElement) => unknown, unknown]>([
    [
      "a highlighted message is tinted",
      { messageType: "channel_points_highlighted" },
      (row) => row.className.includes("bg-deep-purple/40"),
      true,
    ],
    ["a first-time chatter is named so", { messageType: "user_intro" }, (row) => row.textContent, "First messageAna: hi"],
    [
      "a message effect is marked",
      { messageType: "power_ups_message_effect", effect: "simmer" },
      (row) => row.querySelector("[title='Message effect: simmer']")?.textContent,
      "Effect",
    ],
    ["a plain message carries no kind", {}, (row) => row.dataset.messageType ?? null, null],
    [
      "a copy names the channel it was sent in, as text",
      { source: { broadcasterId: "2", login: "x", name: "<i>Alpha</i>", messageId: "o", badges: [] } },
      (row) => row.querySelector("[data-shared-source]")?.textContent,
      "From <i>Alpha</i>'s chat,",
    ],
  ])("%s", (_, overrides, read, expected) => {
    expect(read(draw(overrides))).toEqual(expected);
  });

  it("draws a cheer's image with its bits in the tier's colour, and a gigantified emote large", () => {
    const cheers: ChannelDecor = {
      ...EMPTY_DECOR,
      cheermotes: new Map([["cheer", [{ minBits: 100, color: "#9c3ee8", src: "http://img/cheer100" }]]]),
    };
    const line = prepareLine(
      message([{ type: "cheermote", text: "Cheer100", cheermote: { prefix: "cheer", bits: 100, tier: 100 } }]),
      cheers,
      null,
    );
    const row = chatRowElement(line, { compact: false, timestamps: false, animate: true });
    const amount = row.querySelector<HTMLElement>("[data-cheer-bits]");
    expect([shownSource(row.querySelector("img[alt='Cheer100']")), amount?.textContent, amount?.style.color]).toEqual([
      "http://img/cheer100",
      "100",
      "rgb(156, 62, 232)",
    ]);
    const giant = draw({ messageType: "power_ups_gigantified_emote" }, [{ type: "emote", text: "Kappa", emoteId: "25" }]);
    expect(giant.querySelector("img[alt='Kappa']")?.className).toContain("h-14");
  });
});
