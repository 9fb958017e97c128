import { afterEach, describe, expect, it, vi } from "vitest";
import { channel } from "../testing/channel";
import { SEARCH_FAILED, fetchViewerCounts, rankResults, searchChannels } from "./searchChannels";

function answerWith(status: number, body: string) {
  vi.stubGlobal("fetch", async () => new Response(body, { status }));
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("searchChannels reads the answer", () => {
  it("fills every field a result leaves out with empty text", async () => {
    answerWith(200, JSON.stringify({ data: [{ id: "7", display_name: "Seven", is_live: true, title: 3 }] }));
    expect(await searchChannels("se", "tok")).toEqual([
      { id: "7", broadcaster_login: "", display_name: "Seven", thumbnail_url: "", is_live: true, game_name: "", title: "" },
    ]);
  });

  // Each of these is refused with the search's own error text rather than a stray
  // TypeError or a row of empty fields.
  it.each([
    ["a refused request", 500, JSON.stringify({ message: "boom" })],
    ["an answer without data", 200, JSON.stringify({ total: 0 })],
    ["a null result", 200, JSON.stringify({ data: [{ id: "1" }, null] })],
    ["a result that is only text", 200, JSON.stringify({ data: ["channel"] })],
  ])("refuses %s", async (_case, status, body) => {
    answerWith(status, body);
    await expect(searchChannels("se", "tok")).rejects.toThrow(SEARCH_FAILED);
  });
});

describe("the order of the results and their viewers", () => {
  const named = (...logins: string[]) => logins.map((login, i) => channel(String(i + 1), { broadcaster_login: login }));
  const order = (query: string, logins: string[]) => rankResults(query, named(...logins)).map((c) => c.broadcaster_login);

  it.each([
    [
      "the exact login moves first, the rest keep Helix's order",
      "ember",
      ["emberfalls", "embers", "ember", "x"],
      ["ember", "emberfalls", "embers", "x"],
    ],
    ["in any case and with spaces around", "  EMBER ", ["embers", "ember"], ["ember", "embers"]],
    ["already first", "ember", ["ember", "embers"], ["ember", "embers"]],
    ["no exact login: Helix's order", "emb", ["embers", "ember"], ["embers", "ember"]],
    ["text that is no login: Helix's order", "em ber", ["embers", "ember"], ["embers", "ember"]],
  ])("%s", (_case, query, logins, expected) => {
    expect(order(query, logins)).toEqual(expected);
  });

  it("asks for every result's viewers in one request and keeps only sane counts for ids it asked", async () => {
    const asked: URL[] = [];
    vi.stubGlobal("fetch", async (input: string) => {
      asked.push(new URL(input));
      return new Response(
        JSON.stringify({
          data: [
            { user_id: "1", viewer_count: 1200 },
            { user_id: "2", viewer_count: -5 },
            { user_id: "3", viewer_count: "many" },
            { user_id: "99", viewer_count: 7 },
            null,
          ],
        }),
      );
    });
    const counts = await fetchViewerCounts(["1", "2", "3"], "tok");
    expect([...counts]).toEqual([["1", 1200]]);
    expect(asked).toHaveLength(1);
    expect(asked[0].pathname).toBe("/helix/streams");
    expect(asked[0].searchParams.getAll("user_id")).toEqual(["1", "2", "3"]);
    expect(await fetchViewerCounts([], "tok")).toEqual(new Map());
    expect(asked).toHaveLength(1);
  });
});
