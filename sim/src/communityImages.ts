// The images of the community emotes and of Twitch's chat badges, drawn on demand
// and kept in the image cache.

import type { CommunityEmote, CommunityService } from "./communityWorld";
import { cachedImage } from "./imageCache";
import { Canvas, hueColor, type Rgba } from "./png";
import { hashText } from "./rng";

const DARK: Rgba = [24, 24, 27, 255];
const WHITE: Rgba = [255, 255, 255, 255];

/** One frame of a community emote; each service has its own outline so a screenshot tells them apart. */
function drawFrame(service: CommunityService, e: CommunityEmote, height: number, frame: number): Canvas {
  const width = e.wide ? height * 2 : height;
  const c = new Canvas(width, height);
  const hue = hashText(`${service}:${e.id}`) + frame * 40;
  const r = height / 2;
  if (e.zeroWidth) {
    // Mostly transparent: a hat and a few sparkles drawn over the emote below.
    c.rect(Math.round(r * 0.55), Math.round(r * 0.1), Math.round(r * 0.9), Math.round(r * 0.45), hueColor(hue, 0.6));
    c.rect(
      Math.round(r * 0.35),
      Math.round(r * 0.5),
      Math.round(r * 1.3),
      Math.max(1, Math.round(r * 0.12)),
      hueColor(hue, 0.45),
    );
    for (let i = 0; i < 4; i++)
      c.ring(
        ((i * 7 + frame * 3) % 10) * (width / 10) + 1,
        ((i * 3 + frame * 5) % 10) * (height / 10) + 1,
        0,
        Math.max(1, r * 0.08),
        WHITE,
      );
    return c;
  }
  const fill = hueColor(hue, 0.6);
  if (service === "seventv") c.rect(1, 1, width - 2, height - 2, fill);
  else if (service === "bttv") c.ring(width / 2, r, 0, r - 1, fill);
  else {
    c.ring(width / 2, r, 0, r - 1, DARK);
    c.ring(width / 2, r, 0, r * 0.85, fill);
  }
  // The eyes look around in animated emotes.
  const look = [0, 0.08, 0, -0.08][frame % 4]! * r;
  const cx = width / 2;
  c.ring(cx - r * 0.32 + look, r * 0.75, 0, r * 0.13, DARK);
  c.ring(cx + r * 0.32 + look, r * 0.75, 0, r * 0.13, DARK);
  c.ring(cx, r * 1.05, r * 0.42, r * 0.56, DARK, (_x, y) => y > r * 1.1);
  return c;
}

export function emotePng(service: CommunityService, e: CommunityEmote, height: number, animated: boolean): Buffer {
  return cachedImage(`${service}:${e.id}:${height}:${animated}`, () =>
    animated
      ? Canvas.toApng(
          [0, 1, 2, 3].map((f) => drawFrame(service, e, height, f)),
          150,
        )
      : drawFrame(service, e, height, 0).toPng(),
  );
}

export function badgePng(uuid: string, size: number): Buffer {
  return cachedImage(`badge:${uuid}:${size}`, () => {
    const c = new Canvas(size, size);
    c.rect(0, 0, size, size, hueColor(hashText(uuid), 0.45));
    c.rect(Math.round(size * 0.25), Math.round(size * 0.4), Math.round(size * 0.5), Math.max(1, Math.round(size * 0.2)), WHITE);
    return c.toPng();
  });
}
