import { describe, expect, it } from "vitest";
import { parseSharedSession } from "./sharedSession";

const session = {
  session_id: "s-1",
  host_broadcaster_id: "200",
  participants: [{ broadcaster_id: "200" }, { broadcaster_id: "100" }],
  created_at: "2027-01-01T00:00:00Z",
  updated_at: "2027-01-01T00:00:00Z",
};

describe("a Shared Chat session from Helix", () => {
  it.each<[string, unknown, unknown]>([
    ["a session", { data: [session] }, { id: "s-1", hostId: "200", participantIds: ["200", "100"] }],
    ["no session", { data: [] }, null],
    ["no data", {}, null],
    ["not an object", "nope", null],
    ["no participants", { data: [{ ...session, participants: null }] }, null],
    ["participants that are no ids", { data: [{ ...session, participants: [{}, { broadcaster_id: "" }, 7] }] }, null],
    ["an oversized session id", { data: [{ ...session, session_id: "s".repeat(65) }] }, null],
    [
      "repeats and oversized ids are dropped",
      {
        data: [
          {
            ...session,
            participants: [{ broadcaster_id: "200" }, { broadcaster_id: "200" }, { broadcaster_id: "9".repeat(65) }],
          },
        ],
      },
      { id: "s-1", hostId: "200", participantIds: ["200"] },
    ],
  ])("%s", (_, body, expected) => {
    expect(parseSharedSession(body)).toEqual(expected);
  });

  it("holds an oversized participant list to what a session can hold", () => {
    const participants = Array.from({ length: 1000 }, (_, i) => ({ broadcaster_id: String(i) }));
    expect(parseSharedSession({ data: [{ ...session, participants }] })?.participantIds).toHaveLength(16);
  });
});
