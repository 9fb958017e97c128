// The drawn images of every image route (the CDN's and the community emote
// services'), kept so that a chat at hundreds of messages per second does not redraw
// them.

const CACHE_LIMIT = 2000;

const cache = new Map<string, Buffer>();

/** A drawn image by its key, drawn on first use. */
export function cachedImage(key: string, draw: () => Buffer): Buffer {
  let png = cache.get(key);
  if (!png) {
    png = draw();
    if (cache.size >= CACHE_LIMIT) cache.delete(cache.keys().next().value!);
    cache.set(key, png);
  }
  return png;
}
