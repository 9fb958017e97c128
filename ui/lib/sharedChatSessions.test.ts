import { describe, expect, it, vi } from "vitest";
import { SharedChatBoard, sharedChatTitle } from "./sharedChatSessions";

const names = new Map([
  ["1", "Alpha"],
  ["2", "Beta"],
]);

describe("Shared Chat sessions", () => {
  it.each<[string, string[], string]>([
    ["names the others on the wall", ["1", "2"], "Shared Chat with Beta"],
    ["counts the ones not on the wall", ["1", "2", "8", "9"], "Shared Chat with Beta, 2 channels not on the wall"],
    ["one not on the wall", ["1", "8"], "Shared Chat with 1 channel not on the wall"],
    ["a session of one says only what it is", ["1"], "Shared Chat"],
  ])("the mark %s", (_, participantIds, title) => {
    expect(sharedChatTitle({ id: "s", hostId: "1", participantIds }, "1", names)).toBe(title);
  });

  it("tells its listeners of a change only, and forgets a channel that left", () => {
    const board = new SharedChatBoard();
    const heard = vi.fn();
    board.subscribe(heard);
    board.set("1", { id: "s", hostId: "1", participantIds: ["1", "2"] });
    board.set("1", { id: "s", hostId: "1", participantIds: ["1", "2"] });
    expect(heard).toHaveBeenCalledTimes(1);
    board.set("1", { id: "s", hostId: "1", participantIds: ["1", "2", "3"] });
    board.set("1", null);
    expect(heard).toHaveBeenCalledTimes(3);
    expect(board.get("1")).toBeNull();
  });
});
