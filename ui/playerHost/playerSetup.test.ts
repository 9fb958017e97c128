import { describe, expect, it } from "vitest";
import { takeHostProof } from "./playerSetup";

const PROOF = "0123456789abcdef0123456789abcdef";

describe("takeHostProof", () => {
  it.each([
    ["our server's proof", `<meta name="panelora-host-proof" content="${PROOF}">`, PROOF],
    ["no proof: the page was fetched without a ticket, or twice", "", null],
    ["something else in its place", `<meta name="panelora-host-proof" content="${PROOF}&quot;><script>">`, null],
    ["an empty one", `<meta name="panelora-host-proof">`, null],
  ])("reads %s and leaves nothing of it in the document", (_, head, expected) => {
    const doc = document.implementation.createHTMLDocument("host");
    doc.head.innerHTML = head;
    expect(takeHostProof(doc)).toBe(expected);
    expect(doc.querySelector('meta[name="panelora-host-proof"]')).toBeNull();
  });
});
