// A minimal PNG writer. The simulator needs small, distinct pictures (emotes,
// avatars, stream previews) and no image library is installed for Node, so
// this draws a few shapes into an RGBA buffer and wraps it as a PNG.

import { deflateSync } from "node:zlib";

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(data: Buffer): number {
  let c = 0xffffffff;
  for (const byte of data) c = CRC_TABLE[(c ^ byte) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

export type Rgba = [number, number, number, number];

export class Canvas {
  readonly pixels: Buffer;
  constructor(
    readonly width: number,
    readonly height: number,
    fill: Rgba = [0, 0, 0, 0],
  ) {
    this.pixels = Buffer.alloc(width * height * 4);
    for (let i = 0; i < width * height; i++) this.pixels.set(fill, i * 4);
  }

  set(x: number, y: number, color: Rgba): void {
    if (x < 0 || y < 0 || x >= this.width || y >= this.height) return;
    this.pixels.set(color, (Math.floor(y) * this.width + Math.floor(x)) * 4);
  }

  /** Fills the points whose distance from the centre lies in [inner, outer]. */
  ring(
    cx: number,
    cy: number,
    inner: number,
    outer: number,
    color: Rgba,
    where: (x: number, y: number) => boolean = () => true,
  ): void {
    for (let y = Math.floor(cy - outer); y <= cy + outer; y++) {
      for (let x = Math.floor(cx - outer); x <= cx + outer; x++) {
        const d = Math.hypot(x + 0.5 - cx, y + 0.5 - cy);
        if (d >= inner && d <= outer && where(x, y)) this.set(x, y, color);
      }
    }
  }

  rect(x0: number, y0: number, w: number, h: number, color: Rgba): void {
    for (let y = y0; y < y0 + h; y++) for (let x = x0; x < x0 + w; x++) this.set(x, y, color);
  }

  /** The pixels as PNG scanlines (filter "none"), compressed. */
  private compressed(): Buffer {
    const { width, height } = this;
    const raw = Buffer.alloc((width * 4 + 1) * height);
    for (let y = 0; y < height; y++) {
      raw[y * (width * 4 + 1)] = 0; // filter: none
      this.pixels.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
    }
    return deflateSync(raw);
  }

  toPng(): Buffer {
    return Buffer.concat([
      PNG_SIGNATURE,
      chunk("IHDR", pngHeader(this.width, this.height)),
      chunk("IDAT", this.compressed()),
      chunk("IEND", Buffer.alloc(0)),
    ]);
  }

  /**
   * An animated PNG of the frames (all of the first one's size), each shown for
   * `delayMs`, looping forever. A viewer that knows no APNG shows the first frame.
   */
  static toApng(frames: Canvas[], delayMs: number): Buffer {
    const first = frames[0]!;
    const control = Buffer.alloc(8);
    control.writeUInt32BE(frames.length, 0); // frames
    control.writeUInt32BE(0, 4); // plays: forever
    const parts = [PNG_SIGNATURE, chunk("IHDR", pngHeader(first.width, first.height)), chunk("acTL", control)];
    let sequence = 0;
    frames.forEach((frame, index) => {
      const fc = Buffer.alloc(26);
      fc.writeUInt32BE(sequence++, 0);
      fc.writeUInt32BE(first.width, 4);
      fc.writeUInt32BE(first.height, 8);
      fc.writeUInt32BE(0, 12); // x offset
      fc.writeUInt32BE(0, 16); // y offset
      fc.writeUInt16BE(delayMs, 20);
      fc.writeUInt16BE(1000, 22); // delay in milliseconds
      fc[24] = 0; // dispose: none
      fc[25] = 0; // blend: source
      parts.push(chunk("fcTL", fc));
      const data = frame.compressed();
      if (index === 0) {
        parts.push(chunk("IDAT", data));
      } else {
        const head = Buffer.alloc(4);
        head.writeUInt32BE(sequence++, 0);
        parts.push(chunk("fdAT", Buffer.concat([head, data])));
      }
    });
    parts.push(chunk("IEND", Buffer.alloc(0)));
    return Buffer.concat(parts);
  }
}

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function pngHeader(width: number, height: number): Buffer {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // colour type: RGBA
  return header;
}

/** A pleasant, saturated colour picked by a hash. */
export function hueColor(hash: number, lightness = 0.55): Rgba {
  const h = (hash % 360) / 360;
  const s = 0.65;
  const l = lightness;
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const channel = (t: number) => {
    t = (t + 1) % 1;
    if (t < 1 / 6) return p + (q - p) * 6 * t;
    if (t < 1 / 2) return q;
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  };
  return [Math.round(channel(h + 1 / 3) * 255), Math.round(channel(h) * 255), Math.round(channel(h - 1 / 3) * 255), 255];
}
