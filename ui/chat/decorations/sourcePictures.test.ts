import { describe, expect, it, vi } from "vitest";
import type { HelixClient } from "../../lib/helix";
import { cdnUrl } from "../../lib/settings";
import { MAX_PICTURES, SourcePictures, parsePicture } from "./sourcePictures";

const host = "https://static-cdn.example";
const good = `${host}/jtv_user_pictures/alpha-profile_image-70x70.png`;
const answer = (record: unknown) => ({ data: [record] });

describe("a source channel's picture", () => {
  it.each<[string, unknown, string | null]>([
    ["Twitch's picture of the channel", answer({ id: "7", profile_image_url: good }), good],
    ["another user's record", answer({ id: "8", profile_image_url: good }), null],
    ["a picture on another host", answer({ id: "7", profile_image_url: "https://evil.example/a.png" }), null],
    ["a host that only begins like Twitch's", answer({ id: "7", profile_image_url: `${host}.evil.example/a.png` }), null],
    ["a script address", answer({ id: "7", profile_image_url: "javascript:alert(1)" }), null],
    ["an oversized address", answer({ id: "7", profile_image_url: `${host}/${"a".repeat(600)}.png` }), null],
    ["no picture", answer({ id: "7" }), null],
    ["no record", { data: [] }, null],
    ["not an answer", "nonsense", null],
  ])("%s", (_, body, expected) => {
    expect(parsePicture(body, "7", host)).toBe(expected);
  });

  const helixAnswering = (url: string) =>
    vi.fn<HelixClient>(async (_path, request) =>
      Response.json({ data: [{ id: (request?.query as Record<string, string>).id, profile_image_url: url }] }),
    );

  it("asks once per channel however many copies want it, and tells each who waited", async () => {
    const helix = helixAnswering(`${cdnUrl}/jtv_user_pictures/a.png`);
    const pictures = new SourcePictures(helix);
    const first = vi.fn();
    const second = vi.fn();
    pictures.want("7", "tok", first);
    pictures.want("7", "tok", second);
    await vi.waitFor(() => expect(second).toHaveBeenCalled());
    expect(first).toHaveBeenCalledTimes(1);
    expect(pictures.get("7")).toBe(`${cdnUrl}/jtv_user_pictures/a.png`);
    pictures.want("7", "tok", first);
    expect(helix).toHaveBeenCalledTimes(1);
  });

  it("asks nothing without a token, keeps a refusal, and stops at its bound", async () => {
    const helix = vi.fn(async () => new Response("", { status: 500 }));
    const pictures = new SourcePictures(helix);
    pictures.want("7", null, () => {});
    expect(helix).not.toHaveBeenCalled();
    const heard = vi.fn();
    pictures.want("7", "tok", heard);
    await vi.waitFor(() => expect(helix).toHaveBeenCalledTimes(1));
    await Promise.resolve();
    pictures.want("7", "tok", heard);
    expect(helix).toHaveBeenCalledTimes(1);
    expect(pictures.get("7")).toBeUndefined();
    expect(heard).not.toHaveBeenCalled();
    for (let i = 0; i < MAX_PICTURES + 5; i += 1) pictures.want(`c${i}`, "tok", () => {});
    expect(helix).toHaveBeenCalledTimes(MAX_PICTURES);
  });
});
