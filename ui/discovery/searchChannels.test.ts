import { afterEach, describe, expect, it, vi } from "vitest";
import { SEARCH_FAILED, searchChannels } from "./searchChannels";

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
