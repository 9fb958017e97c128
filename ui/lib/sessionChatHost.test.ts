import { describe, expect, it, vi } from "vitest";
import { SessionChatHosts, sessionChatRole, type SessionChatRole } from "./sessionChatHost";
import type { SharedChatSession } from "./sharedChatSessions";

const s1: SharedChatSession = { id: "s1", hostId: "a", participantIds: ["a", "b", "c"] };
const s2: SharedChatSession = { id: "s2", hostId: "d", participantIds: ["d", "e"] };
// a, b and d, e are two sessions on one wall; f is in none; c's session is not yet known.
const wall = [
  { channelId: "a", session: s1 },
  { channelId: "b", session: s1 },
  { channelId: "c", session: null },
  { channelId: "d", session: s2 },
  { channelId: "e", session: s2 },
  { channelId: "f", session: null },
];

describe("a tile's part in its session's chat", () => {
  it.each<[string, string, typeof wall, string | null, SessionChatRole]>([
    ["no choice: own chat, offered to host", "a", wall, null, { kind: "own", sessionTiles: ["a", "b"] }],
    ["the chosen tile shows the others on the wall", "a", wall, "a", { kind: "host", others: ["b"] }],
    ["another tile of the session steps aside", "b", wall, "a", { kind: "guest", hostId: "a" }],
    ["a channel whose session is not yet known keeps its chat", "c", wall, "a", { kind: "own", sessionTiles: [] }],
    ["another session's tiles are not touched", "d", wall, "a", { kind: "own", sessionTiles: ["d", "e"] }],
    ["a tile in no session", "f", wall, "a", { kind: "own", sessionTiles: [] }],
    [
      "a host no longer on the wall gives every chat back",
      "b",
      wall.filter((entry) => entry.channelId !== "a"),
      "a",
      { kind: "own", sessionTiles: ["b"] },
    ],
    [
      "a host that left the session gives every chat back",
      "b",
      wall.map((entry) => (entry.channelId === "a" ? { ...entry, session: null } : entry)),
      "a",
      { kind: "own", sessionTiles: ["b"] },
    ],
    [
      "one tile of a session is nothing to merge",
      "d",
      wall.filter((entry) => entry.channelId !== "e"),
      "d",
      { kind: "own", sessionTiles: ["d"] },
    ],
  ])("%s", (_, channelId, wallSessions, hostId, role) => {
    expect(sessionChatRole(channelId, wallSessions, hostId)).toEqual(role);
  });

  it("tells its listeners of a change only", () => {
    const hosts = new SessionChatHosts();
    const heard = vi.fn();
    hosts.subscribe(heard);
    hosts.set("s1", "a");
    hosts.set("s1", "a");
    hosts.set("s1", null);
    hosts.set("s1", null);
    expect(heard).toHaveBeenCalledTimes(2);
    expect(hosts.get("s1")).toBeNull();
  });
});
