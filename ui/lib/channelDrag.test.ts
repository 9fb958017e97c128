import { describe, expect, it } from "vitest";
import { channel } from "../testing/channel";
import { CHANNEL_DRAG_ATTRIBUTE, CHANNEL_DRAG_TYPE, carriesChannel, droppedChannel, startChannelDrag } from "./channelDrag";

/** The text of each drag image set, in order. */
const images: string[] = [];

/** What a drag holds: its items by type, as jsdom has no DataTransfer. */
function transfer(items: Record<string, string> = {}): DataTransfer {
  const data = new Map(Object.entries(items));
  return {
    get types() {
      return [...data.keys()];
    },
    getData: (type: string) => data.get(type) ?? "",
    setData: (type: string, value: string) => void data.set(type, value),
    setDragImage: (image: Element) => images.push(image.textContent ?? ""),
    effectAllowed: "none",
  } as unknown as DataTransfer;
}

describe("a channel carried by a drag", () => {
  it("arrives whole from a row's drag, and the document is marked until the drop", () => {
    const sent = channel("42", { broadcaster_login: "some_one", display_name: "Some One", game_name: "Chess" });
    const drag = transfer();
    startChannelDrag(drag, sent);
    expect(carriesChannel(drag)).toBe(true);
    expect(drag.getData("text/plain")).toBe("some_one");
    // The pointer carries the channel's name, not a picture of the row it came from.
    expect(images).toEqual(["Some One"]);
    expect(document.documentElement.hasAttribute(CHANNEL_DRAG_ATTRIBUTE)).toBe(true);
    expect(droppedChannel(drag)).toEqual(sent);
    window.dispatchEvent(new Event("drop"));
    expect(document.documentElement.hasAttribute(CHANNEL_DRAG_ATTRIBUTE)).toBe(false);
  });

  it("takes nothing that is not one of ours, whole", () => {
    const good = channel("42");
    const as = (value: unknown) => transfer({ [CHANNEL_DRAG_TYPE]: JSON.stringify(value) });
    const cases: Array<[string, DataTransfer]> = [
      ["nothing", transfer()],
      ["plain text only", transfer({ "text/plain": "some_one" })],
      ["not JSON", transfer({ [CHANNEL_DRAG_TYPE]: "{" })],
      ["a list", as([good])],
      ["an id that is not a number", as({ ...good, id: "x1" })],
      ["a login with a slash", as({ ...good, broadcaster_login: "../x" })],
      ["a missing title", as({ ...good, title: undefined })],
      ["a script for a picture", as({ ...good, thumbnail_url: "javascript:alert(1)" })],
    ];
    for (const [what, drag] of cases) expect(droppedChannel(drag), what).toBeNull();
    expect(carriesChannel(null)).toBe(false);
    expect(carriesChannel(transfer({ "text/plain": "x" }))).toBe(false);
  });
});
