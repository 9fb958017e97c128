import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Simulator } from "./server";
import { controlCall } from "./controlClient";
import { startTestSim } from "./testClient";

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

let sim: Simulator;
let world: any;
beforeEach(async () => {
  sim = await startTestSim();
  world = await controlCall(sim, "GET", "/control/world");
});
afterEach(async () => {
  await sim.close();
});

async function image(path: string): Promise<{ status: number; type: string | null; width?: number; height?: number }> {
  const res = await fetch(`${sim.url}${path}`);
  const bytes = new Uint8Array(await res.arrayBuffer());
  if (res.status !== 200) return { status: res.status, type: res.headers.get("content-type") };
  expect([...bytes.slice(0, 8)]).toEqual(PNG_SIGNATURE);
  const view = new DataView(bytes.buffer);
  return { status: 200, type: res.headers.get("content-type"), width: view.getUint32(16), height: view.getUint32(20) };
}

describe("image CDN", () => {
  it("draws emotes at the size of each scale and refuses unknown ones", async () => {
    const id = world.global_emotes[5].id;
    expect(await image(`/emoticons/v2/${id}/default/dark/1.0`)).toEqual({
      status: 200,
      type: "image/png",
      width: 28,
      height: 28,
    });
    expect(await image(`/emoticons/v2/${id}/static/light/2.0`)).toMatchObject({ width: 56 });
    expect(await image(`/emoticons/v2/${id}/static/light/3.0`)).toMatchObject({ width: 112 });
    expect((await image(`/emoticons/v2/nosuchemote/static/dark/1.0`)).status).toBe(404);
    expect((await image(`/emoticons/v2/${id}/static/dark/9.0`)).status).toBe(404);
  });

  it("serves every user's profile image and the default one", async () => {
    const users = [world.users[0], world.channels[0]];
    for (const u of users) {
      const path = new URL(u.profile_image_url).pathname;
      expect(await image(path)).toMatchObject({ status: 200, type: "image/png", width: 300 });
    }
    const fallback = "/user-default-pictures-uv/ebe4cd89-b4f4-4cd9-adac-2f30151b4209-profile_image-70x70.png";
    expect(await image(fallback)).toEqual({ status: 200, type: "image/png", width: 70, height: 70 });
  });
});

describe("player host", () => {
  it("serves the embed script and counts player pages per channel", async () => {
    const script = await fetch(`${sim.url}/js/embed/v1.js`);
    expect(script.headers.get("content-type")).toMatch(/^application\/javascript/);
    expect(await script.text()).toContain("window.Twitch.Player = Player");

    for (const channel of ["emberfalls", "emberfalls", "lunarbyte"]) {
      const page = await fetch(`${sim.url}/embed/player?channel=${channel}&parent=localhost&muted=true`);
      expect(page.status).toBe(200);
    }
    expect(await controlCall(sim, "GET", "/control/players")).toEqual({ emberfalls: 2, lunarbyte: 1 });
    await controlCall(sim, "POST", "/control/reset", {});
    expect(await controlCall(sim, "GET", "/control/players")).toEqual({});
  });
});
