// The image CDN: emote images, profile pictures (including the default one),
// offline images and stream previews, all drawn on demand and cached.

import type { IncomingMessage, ServerResponse } from "node:http";
import { send, sendJson } from "./http";
import { cachedImage } from "./imageCache";
import { Canvas, hueColor } from "./png";
import { hashText } from "./rng";
import type { SimState } from "./state";
import { findEmote } from "./world";
import { cheermoteImage } from "./cheermotes";

const EMOTE_SIZE: Record<string, number> = { "1.0": 28, "2.0": 56, "3.0": 112 };
const EMOTE_FORMATS = new Set(["static", "animated", "default"]);
const EMOTE_THEMES = new Set(["light", "dark"]);
/** Pictures larger than this are refused rather than drawn. */
const MAX_SIDE = 1920;

const WHITE: [number, number, number, number] = [255, 255, 255, 255];
const DARK: [number, number, number, number] = [24, 24, 27, 255];

function drawEmote(id: string, size: number): Buffer {
  const c = new Canvas(size, size);
  const r = size / 2;
  c.ring(r, r, 0, r - 1, hueColor(hashText(id), 0.6));
  c.ring(r * 0.68, r * 0.75, 0, r * 0.13, DARK);
  c.ring(r * 1.32, r * 0.75, 0, r * 0.13, DARK);
  // A smile: the lower half of a ring.
  c.ring(r, r * 1.05, r * 0.42, r * 0.56, DARK, (_x, y) => y > r * 1.1);
  return c.toPng();
}

/** A cheermote: a gem in its tier's colour. */
function drawCheer(color: string, size: number): Buffer {
  const c = new Canvas(size, size);
  const rgb = [1, 3, 5].map((i) => parseInt(color.slice(i, i + 2), 16)) as [number, number, number];
  const r = size / 2;
  c.ring(r, r, 0, r * 0.8, [...rgb, 255]);
  c.ring(r * 0.8, r * 0.75, 0, r * 0.18, WHITE);
  return c.toPng();
}

function drawAvatar(key: string, size: number): Buffer {
  const c = new Canvas(size, size, hueColor(hashText(key), 0.35));
  const r = size / 2;
  c.ring(r, r * 0.8, 0, r * 0.36, hueColor(hashText(key), 0.75));
  c.ring(r, r * 1.9, 0, r * 0.8, hueColor(hashText(key), 0.75));
  return c.toPng();
}

function drawDefaultAvatar(size: number): Buffer {
  const c = new Canvas(size, size, [100, 65, 165, 255]);
  const r = size / 2;
  c.ring(r, r * 0.8, 0, r * 0.36, WHITE);
  c.ring(r, r * 1.9, 0, r * 0.8, WHITE);
  return c.toPng();
}

function drawPreview(key: string, width: number, height: number): Buffer {
  const c = new Canvas(width, height, hueColor(hashText(key), 0.25));
  const stripe = Math.max(4, Math.floor(width / 12));
  for (let x = 0; x < width; x += stripe * 2) c.rect(x, 0, stripe, height, hueColor(hashText(key), 0.3));
  c.ring(width / 2, height / 2, Math.min(width, height) * 0.2, Math.min(width, height) * 0.26, WHITE);
  return c.toPng();
}

const png = (res: ServerResponse, body: Buffer) =>
  send(res, 200, body, "image/png", { "Cache-Control": "public, max-age=86400" });
const notFound = (res: ServerResponse) => sendJson(res, 404, { error: "Not Found", status: 404, message: "image not found" });

export function isCdnPath(path: string): boolean {
  return /^\/(emoticons\/v2|jtv_user_pictures|user-default-pictures-uv|previews-ttv|actions)\//.test(path);
}

export function handleCdn(state: SimState, req: IncomingMessage, res: ServerResponse, url: URL): void {
  if (req.method !== "GET" && req.method !== "HEAD") return notFound(res);
  let path: string;
  try {
    path = decodeURIComponent(url.pathname);
  } catch {
    return notFound(res);
  }

  const emote = /^\/emoticons\/v2\/([^/]+)\/([^/]+)\/([^/]+)\/([^/]+)$/.exec(path);
  if (emote) {
    const [, id, format, theme, scale] = emote as unknown as [string, string, string, string, string];
    const size = EMOTE_SIZE[scale];
    const known = findEmote(state.world, id);
    if (!known || !size || !EMOTE_FORMATS.has(format) || !EMOTE_THEMES.has(theme)) return notFound(res);
    if (format === "animated" && !known.format.includes("animated")) return notFound(res);
    return png(
      res,
      cachedImage(`e:${id}:${size}`, () => drawEmote(id, size)),
    );
  }

  const cheer = cheermoteImage(path);
  if (cheer) {
    // Drawn as PNG under either name: browsers go by the content type.
    return png(
      res,
      cachedImage(`c:${cheer.tier}:${cheer.size}`, () => drawCheer(cheer.color, cheer.size)),
    );
  }

  const profile = /^\/jtv_user_pictures\/([a-z0-9_]+)-(profile_image|channel_offline_image)-(\d+)x(\d+)\.png$/.exec(path);
  if (profile) {
    const [, login, kind, w, h] = profile as unknown as [string, string, string, string, string];
    const width = Number(w);
    const height = Number(h);
    if (!state.world.byLogin.has(login) || width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE) return notFound(res);
    if (kind === "profile_image")
      return png(
        res,
        cachedImage(`p:${login}:${width}`, () => drawAvatar(login, width)),
      );
    return png(
      res,
      cachedImage(`o:${login}:${width}x${height}`, () => drawPreview(`offline:${login}`, width, height)),
    );
  }

  const fallback = /^\/user-default-pictures-uv\/[0-9a-f-]+-profile_image-(\d+)x\d+\.png$/.exec(path);
  if (fallback) {
    const size = Number(fallback[1]);
    if (size < 1 || size > MAX_SIDE) return notFound(res);
    return png(
      res,
      cachedImage(`d:${size}`, () => drawDefaultAvatar(size)),
    );
  }

  const preview = /^\/previews-ttv\/live_user_([a-z0-9_]+)-(\d+)x(\d+)\.jpg$/.exec(path);
  if (preview) {
    const [, login, w, h] = preview as unknown as [string, string, string, string];
    const width = Number(w);
    const height = Number(h);
    if (!state.world.byLogin.has(login) || width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE) return notFound(res);
    // Served as PNG under the service's .jpg name: browsers go by the content type.
    return png(
      res,
      cachedImage(`v:${login}:${width}x${height}`, () => drawPreview(login, width, height)),
    );
  }
  return notFound(res);
}
