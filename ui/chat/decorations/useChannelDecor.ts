// Views' access to the page's chat decorations: a channel's badges and community emotes.
import { useCallback, useSyncExternalStore } from "react";
import { ChatDecorations, EMPTY_DECOR, type ChannelDecor } from "./chatDecorations";

/** The store operations a view uses, so tests can hand in their own store. */
export type DecorationSource = Pick<ChatDecorations, "watch" | "getDecor">;

/** The channel's decor, kept current; loads start when a channel is first shown. */
export function useChannelDecor(
  broadcasterId: string | null | undefined,
  accessToken: string | null,
  source: DecorationSource = ChatDecorations.getInstance(),
): ChannelDecor {
  const subscribe = useCallback(
    (onChange: () => void) => (broadcasterId ? source.watch(broadcasterId, accessToken, onChange) : () => {}),
    [source, broadcasterId, accessToken],
  );
  const getSnapshot = useCallback(() => (broadcasterId ? source.getDecor(broadcasterId) : EMPTY_DECOR), [source, broadcasterId]);
  return useSyncExternalStore(subscribe, getSnapshot);
}
