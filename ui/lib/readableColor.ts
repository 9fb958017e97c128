// A chatter's colour made readable on the panel it is drawn on. Twitch lets chatters
// pick any colour, and pure blue (#0000FF) is about 2.2:1 against our dark page; like
// Twitch's and Chatterino's own dark themes we lighten such a colour, keeping its hue
// and saturation, until it reaches the contrast WCAG asks of text (4.5:1).

/** The theme's page and panel greys (zinc 900 and 800, as the style sheet's oklch values render). */
export const PAGE_BACKGROUND = "#18181b";
export const PANEL_BACKGROUND = "#27272a";
/** WCAG 2's contrast for normal text. */
export const MIN_CONTRAST = 4.5;

type Rgb = [number, number, number];

function parseHex(color: string): Rgb | null {
  const short = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(color);
  if (short) return [short[1]!, short[2]!, short[3]!].map((d) => parseInt(d + d, 16)) as Rgb;
  const long = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(color);
  return long ? ([long[1]!, long[2]!, long[3]!].map((d) => parseInt(d, 16)) as Rgb) : null;
}

const hex = (rgb: Rgb) => `#${rgb.map((c) => Math.round(c).toString(16).padStart(2, "0")).join("")}`;

function luminance([r, g, b]: Rgb): number {
  const channel = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

/** WCAG 2's contrast ratio of two colours, 1 to 21. */
export function contrast(a: Rgb, b: Rgb): number {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number];
  return (light + 0.05) / (dark + 0.05);
}

function toHsl([r, g, b]: Rgb): [number, number, number] {
  const [rs, gs, bs] = [r / 255, g / 255, b / 255];
  const max = Math.max(rs, gs, bs);
  const min = Math.min(rs, gs, bs);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  const h = max === rs ? (gs - bs) / d + (gs < bs ? 6 : 0) : max === gs ? (bs - rs) / d + 2 : (rs - gs) / d + 4;
  return [h / 6, s, l];
}

function fromHsl([h, s, l]: [number, number, number]): Rgb {
  if (s === 0) return [l * 255, l * 255, l * 255];
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const channel = (t: number) => {
    const u = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
    if (u < 1 / 6) return p + (q - p) * 6 * u;
    if (u < 1 / 2) return q;
    if (u < 2 / 3) return p + (q - p) * (2 / 3 - u) * 6;
    return p;
  };
  return [channel(h + 1 / 3) * 255, channel(h) * 255, channel(h - 1 / 3) * 255];
}

/** Colours asked for again and again (every message of a chatter); held to this many. */
const CACHE_LIMIT = 2000;
const cache = new Map<string, string>();

/**
 * `color` as drawn on `background`: itself when it already reaches `minimum`, else
 * the least lightened colour of its hue that does. Something that is no colour
 * ("#xyz", a name, markup) is drawn as `fallback`, made readable the same way.
 */
export function readableOn(color: string, background: string, fallback: string, minimum = MIN_CONTRAST): string {
  const key = `${color}|${background}|${minimum}`;
  const known = cache.get(key);
  if (known !== undefined) return known;
  const rgb = parseHex(color);
  const ground = parseHex(background);
  if (ground === null) return fallback;
  // What is no colour is drawn as the fallback, itself made readable.
  if (rgb === null) return parseHex(fallback) === null ? fallback : readableOn(fallback, background, fallback, minimum);
  let result = color;
  if (contrast(rgb, ground) < minimum) {
    const [h, s, l] = toHsl(rgb);
    // Lightness only grows: the panels are dark. White (l = 1) always reaches 4.5:1 on them.
    // Judged as drawn, in whole channels, so that rounding never takes it below the bound.
    const drawn = (lightness: number) => parseHex(hex(fromHsl([h, s, lightness])))!;
    let low = l;
    let high = 1;
    for (let step = 0; step < 20; step += 1) {
      const mid = (low + high) / 2;
      if (contrast(drawn(mid), ground) >= minimum) high = mid;
      else low = mid;
    }
    result = hex(drawn(high));
  }
  if (cache.size >= CACHE_LIMIT) cache.clear();
  cache.set(key, result);
  return result;
}

/** The contrast of two "#rrggbb" colours; null when either is no colour. */
export function contrastOf(a: string, b: string): number | null {
  const x = parseHex(a);
  const y = parseHex(b);
  return x === null || y === null ? null : contrast(x, y);
}
