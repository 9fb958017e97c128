import { afterEach, describe, expect, it, vi } from "vitest";
import {
  FETCH_FOLLOWED_FAILED,
  LOG_PAGES_CUT,
  MAX_FOLLOWED_PAGES,
  defaultProfileImage,
  loadFollowedChannels,
} from "./followedChannels";

/** Answers each request by its path, in turn. */
function answerBy(routes: Record<string, unknown[]>) {
  vi.stubGlobal("fetch", async (input: string) => {
    const path = new URL(input).pathname;
    const body = routes[path]?.shift();
    if (body === undefined) throw new Error(`unexpected request to ${path}`);
    return new Response(JSON.stringify(body), { status: 200 });
  });
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("loadFollowedChannels reads the answers", () => {
  it("builds rows from what each stream gives and reads a malformed cursor as the last page", async () => {
    answerBy({
      "/helix/streams/followed": [
        {
          data: [
            { user_id: "1", user_name: "One", viewer_count: 12.7 },
            { user_id: "2", viewer_count: "many" },
          ],
          pagination: { cursor: 5 },
        },
      ],
      "/helix/users": [{ data: [null, { id: "1", profile_image_url: "https://img/1.png" }] }],
    });
    const rows = await loadFollowedChannels("me", "tok");
    expect(rows.map((r) => [r.id, r.display_name, r.viewer_count, r.thumbnail_url])).toEqual([
      ["1", "One", 12, "https://img/1.png"],
      ["2", "", 0, defaultProfileImage()],
    ]);
  });

  it.each([
    ["a null stream", [{ user_id: "1" }, null]],
    ["a stream that is only a number", [7]],
  ])("refuses a page holding %s", async (_case, data) => {
    answerBy({ "/helix/streams/followed": [{ data }], "/helix/users": [{ data: [] }] });
    await expect(loadFollowedChannels("me", "tok")).rejects.toThrow(FETCH_FOLLOWED_FAILED);
  });
});

describe("loadFollowedChannels stops paging", () => {
  /** Followed-stream pages that each name `cursorOf(n)` as the next; counts the requests. */
  function endlessPages(cursorOf: (page: number) => string) {
    const requests: string[] = [];
    vi.stubGlobal("fetch", async (input: string) => {
      const url = new URL(input);
      if (url.pathname === "/helix/users") return new Response(JSON.stringify({ data: [] }));
      requests.push(url.searchParams.get("after") ?? "");
      const page = requests.length;
      const body = { data: [{ user_id: String(page), viewer_count: page }], pagination: { cursor: cursorOf(page) } };
      return new Response(JSON.stringify(body));
    });
    return requests;
  }

  it.each([
    ["always names a new cursor", (page: number) => `c${page}`, MAX_FOLLOWED_PAGES, true],
    ["names the same cursor again", () => "same", 2, false],
    ["goes back to an earlier cursor", (page: number) => `c${page % 3}`, 4, false],
  ])("when Helix %s, and shows what it read", async (_case, cursorOf, pages, warned) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const requests = endlessPages(cursorOf);
    const rows = await loadFollowedChannels("me", "tok");
    expect(requests).toHaveLength(pages);
    expect(rows.map((row) => row.id)).toEqual(Array.from({ length: pages }, (_, i) => String(pages - i)));
    expect(warn.mock.calls).toEqual(warned ? [[LOG_PAGES_CUT, MAX_FOLLOWED_PAGES, "pages"]] : []);
  });
});
