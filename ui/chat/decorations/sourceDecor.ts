// The decorations a Shared Chat copy is drawn with: the channel it was sent in, not
// the one it reached. A copy's badges are the chatter's there and its community
// emotes are that channel's, so a feed watches each source channel it meets, as
// its own channel is watched, and prepares the copy against that channel's decor.
import type { ChannelDecor } from "./chatDecorations";
import type { ChatMessage } from "../connection/eventSubFrames";
import { sourcePictures, type SourcePictures } from "./sourcePictures";
import type { DecorationSource } from "./useChannelDecor";

/**
 * Sources one feed watches at most. A Shared Chat session holds a handful of
 * channels; a feed that meets more sources than this has been sent nonsense, and
 * the rest are drawn with the feed's own channel's decor rather than loaded.
 */
export const MAX_SOURCES = 8;

export class SourceDecors {
  private readonly watched = new Map<string, () => void>();
  private token: string | null = null;

  constructor(
    private readonly source: DecorationSource,
    /** Called when a source channel's badges or emotes change, so its copies are prepared again. */
    private readonly onChange: () => void,
    private readonly pictures: SourcePictures = sourcePictures,
  ) {}

  setToken(token: string | null): void {
    this.token = token;
  }

  /** The decor to prepare `message` with: its source channel's for a copy, else `own`. */
  decorFor(message: ChatMessage, own: ChannelDecor): ChannelDecor {
    const sourceId = message.source?.broadcasterId;
    if (sourceId === undefined) return own;
    if (!this.watched.has(sourceId)) {
      if (this.watched.size >= MAX_SOURCES) return own;
      this.watched.set(sourceId, this.source.watch(sourceId, this.token, this.onChange));
      // Its copies are drawn again with the channel's picture once it is in.
      this.pictures.want(sourceId, this.token, this.onChange);
    }
    return this.source.getDecor(sourceId);
  }

  /** Stops watching every source: the feed changed channel or went away. */
  release(): void {
    for (const unwatch of this.watched.values()) unwatch();
    this.watched.clear();
  }
}
