import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { cdnUrl } from "../lib/settings";
import { ChatMessageRow } from "./ChatMessageRow";
import type { ChatMessage, MessageFragment } from "./eventSubFrames";

function message(fragments: MessageFragment[], userColor = "#9146FF"): ChatMessage {
  return {
    id: "m1",
    userId: "1",
    userName: "ana",
    userDisplayName: "Ana",
    userColor,
    fragments,
    timestamp: new Date(0),
    badges: [],
    broadcasterId: "100",
  };
}

describe("ChatMessageRow", () => {
  it("shows markup in a message as text", () => {
    const text = "<img src=x onerror=alert(1)>";
    const { container } = render(<ChatMessageRow msg={message([{ type: "text", text }])} compact={false} />);
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(container.querySelector("img")).toBeNull();
  });

  it("draws the sender in their colour, then the fragments", () => {
    const { container } = render(
      <ChatMessageRow msg={message([{ type: "text", text: "hello" }], "#9146FF")} compact={false} />,
    );
    expect(screen.getByText("Ana")).toHaveStyle({ color: "#9146FF" });
    expect(container.textContent).toBe("Ana: hello");
  });

  it.each([
    ["an emote without id", { type: "emote", text: "Kappa" }],
    ["a mention carrying an emote id", { type: "mention", text: "@bob", emoteId: "25" }],
    ["an unknown type", { type: "cheermote", text: "Cheer100" }],
  ])("shows %s as text", (_label, fragment) => {
    const { container } = render(<ChatMessageRow msg={message([fragment])} compact={false} />);
    expect(container.querySelector("img")).toBeNull();
    expect(screen.getByText(fragment.text)).toBeInTheDocument();
  });

  it.each([
    [false, "h-6", "px-3"],
    [true, "h-4", "px-1.5"],
  ])("draws emotes with both densities (compact %s)", (compact, height, padding) => {
    const { container } = render(
      <ChatMessageRow msg={message([{ type: "emote", text: "Kappa", emoteId: "25" }])} compact={compact} />,
    );
    const image = screen.getByRole("img", { name: "Kappa" });
    const base = `${cdnUrl}/emoticons/v2/25/default/dark`;
    expect(image).toHaveAttribute("src", `${base}/1.0`);
    expect(image).toHaveAttribute("srcset", `${base}/1.0 1x, ${base}/2.0 2x`);
    expect(image).toHaveAttribute("title", "Kappa");
    expect(image).toHaveClass(height);
    expect(container.firstElementChild).toHaveClass(padding);
  });
});
