import { describe, expect, it } from "vitest";
import type { ChatMessage } from "./eventSubFrames";
import { MAX_MESSAGES, appendMessage } from "./messageWindow";
import { chatMessage } from "./testing/chatMessage";

function message(id: string): ChatMessage {
  return chatMessage(id);
}

function ids(list: readonly ChatMessage[]): string[] {
  return list.map((m) => m.id);
}

describe("appendMessage", () => {
  it("drops a message whose id is held, also when delivered twice in a row", () => {
    let list: readonly ChatMessage[] = [];
    for (const id of ["a", "b", "b", "a", "c", "c"]) list = appendMessage(list, message(id));
    expect(ids(list)).toEqual(["a", "b", "c"]);
    // A duplicate leaves the very same list, so a view has nothing to redraw.
    expect(appendMessage(list, message("b"))).toBe(list);
  });

  it("keeps the newest 500 in order of arrival", () => {
    let list: readonly ChatMessage[] = [];
    for (let i = 0; i < MAX_MESSAGES + 3; i++) list = appendMessage(list, message(`m${i}`));
    expect(list).toHaveLength(500);
    expect(list[0].id).toBe("m3");
    expect(list[499].id).toBe(`m${MAX_MESSAGES + 2}`);
    // An id that fell off the window is new again.
    expect(ids(appendMessage(list, message("m0"))).slice(-2)).toEqual([`m${MAX_MESSAGES + 2}`, "m0"]);
  });
});
