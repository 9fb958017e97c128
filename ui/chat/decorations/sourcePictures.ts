// The profile pictures of Shared Chat copies' source channels, from Helix's users
// endpoint: asked once per channel for the page, cached, drawn small in a copy's
// source chip where the row has room. The answer is Twitch's, so only an address on
// Twitch's picture host is kept; anything else leaves the chip with its name alone.
import { helixFetch, type HelixClient } from "../../lib/helix";
import { firstHelixRecord, readJson, scalarText } from "../../lib/json";
import { cdnUrl } from "../../lib/settings";

/** More source channels than a page meets; past this, chips show names only. */
export const MAX_PICTURES = 64;
const MAX_URL_LENGTH = 512;

/** The picture's address in a Helix users answer for `channelId`; null when there is none we take. */
export function parsePicture(body: unknown, channelId: string, host: string = cdnUrl): string | null {
  const user = firstHelixRecord(body);
  if (user === null || scalarText(user.id) !== channelId) return null;
  const url = scalarText(user.profile_image_url);
  if (url.length > MAX_URL_LENGTH || !url.startsWith(`${host}/`)) return null;
  try {
    return new URL(url).origin === new URL(host).origin ? url : null;
  } catch {
    return null;
  }
}

export class SourcePictures {
  /** A channel's picture; null once asked and none came (never asked again this page). */
  private readonly known = new Map<string, string | null>();
  private readonly waiting = new Map<string, Set<() => void>>();

  constructor(private readonly helix: HelixClient = helixFetch) {}

  get(channelId: string): string | undefined {
    return this.known.get(channelId) ?? undefined;
  }

  /** Asks for the channel's picture unless it is known or on its way; `onLoaded` hears when one arrives. */
  want(channelId: string, token: string | null, onLoaded: () => void): void {
    if (this.known.has(channelId) || token === null) return;
    const waiting = this.waiting.get(channelId);
    if (waiting) {
      waiting.add(onLoaded);
      return;
    }
    if (this.known.size + this.waiting.size >= MAX_PICTURES) return;
    const listeners = new Set([onLoaded]);
    this.waiting.set(channelId, listeners);
    void this.ask(channelId, token).then((url) => {
      this.waiting.delete(channelId);
      this.known.set(channelId, url);
      if (url !== null) for (const listener of listeners) listener();
    });
  }

  private async ask(channelId: string, token: string): Promise<string | null> {
    try {
      const response = await this.helix("/helix/users", { query: { id: channelId }, token });
      return response.ok ? parsePicture(await readJson(response), channelId) : null;
    } catch {
      return null;
    }
  }
}

export const sourcePictures = new SourcePictures();
