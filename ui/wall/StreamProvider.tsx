// The stream set store. State lives in a small external store rather than in
// React state so that two operations in one event (say, two quick adds) each see
// the result of the previous one, and so a refusal warns exactly once even when
// React replays renders in development.
import { createContext, useContext, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import type { Channel } from "../lib/types";
import {
  EMPTY_STREAM_SET,
  activateEntry,
  addEntry,
  allChatsHidden,
  applyLayout,
  checkAdd,
  getStreamOrder as orderOf,
  isAtMaxCapacity as atMax,
  removeEntry,
  replaceEntry,
  WARN_DUPLICATE,
  setAllChatsHidden,
  setArrangement,
  setChatHidden,
  setFullTile,
  setPinnedQuality,
  setVolume,
  sortedStreamIds,
  swapEntries,
  toggleAudible,
  unlockAudio,
  type Arrangement,
  type LayoutKey,
  type StreamEntry,
  type StreamSetState,
} from "./streamSet";

export type { Arrangement, LayoutKey, LayoutPreset, StreamEntry } from "./streamSet";
export { LAYOUT_ORDER, LAYOUT_PRESETS, MAX_STREAMS } from "./streamSet";

export interface StreamsContextValue {
  layout: LayoutKey;
  streams: StreamEntry[];
  activeStreamId: string | null;
  /** Entries playing with sound, the active one among them. */
  audibleIds: readonly string[];
  /** Ctrl+click: the entry joins the sound beside the others, or leaves it. */
  toggleAudible: (id: string) => void;
  setLayout: (layout: LayoutKey) => void;
  addStream: (channel: Channel) => void;
  removeStream: (id: string) => void;
  /** Puts `channel` in the entry's place; a channel already on the wall is refused with a warning. */
  replaceStream: (id: string, channel: Channel) => void;
  setActiveStream: (id: string) => void;
  swapStreams: (a: string, b: string) => void;
  getStreamOrder: (id: string) => number;
  isAtMaxCapacity: boolean;
  /** Entry ids in grid order: position 0 first. */
  gridOrder: string[];
  arrangement: Arrangement;
  setArrangement: (arrangement: Arrangement) => void;
  hiddenChats: Readonly<Record<string, true>>;
  setChatHidden: (id: string, hidden: boolean) => void;
  allChatsHidden: boolean;
  setAllChatsHidden: (hidden: boolean) => void;
  volumes: ReadonlyMap<string, number>;
  /** By channel id: the volume is the channel's, whichever entry shows it. */
  setVolume: (channelId: string, volume: number) => void;
  fullTileId: string | null;
  setFullTile: (id: string | null) => void;
  /** Pinned quality group by channel id. */
  pinnedQualities: Readonly<Record<string, string>>;
  /** Pins a channel's quality; null gives it back to the wall's rules. */
  setPinnedQuality: (channelId: string, group: string | null) => void;
}

export interface StreamSetStore {
  getState: () => StreamSetState;
  subscribe: (listener: () => void) => () => void;
  setLayout: (layout: LayoutKey) => void;
  addStream: (channel: Channel) => void;
  removeStream: (id: string) => void;
  replaceStream: (id: string, channel: Channel) => void;
  setActiveStream: (id: string) => void;
  toggleAudible: (id: string) => void;
  swapStreams: (a: string, b: string) => void;
  setArrangement: (arrangement: Arrangement) => void;
  setChatHidden: (id: string, hidden: boolean) => void;
  setAllChatsHidden: (hidden: boolean) => void;
  setVolume: (channelId: string, volume: number) => void;
  setFullTile: (id: string | null) => void;
  setPinnedQuality: (channelId: string, group: string | null) => void;
  /** Replaces the whole wall at once, as when a saved wall is restored. */
  replace: (state: StreamSetState) => void;
}

export function createStreamSetStore(initial: StreamSetState = EMPTY_STREAM_SET): StreamSetStore {
  let state = initial;
  const listeners = new Set<() => void>();
  const commit = (next: StreamSetState) => {
    if (next === state) return;
    state = next;
    for (const listener of [...listeners]) listener();
  };
  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    setLayout: (layout) => commit(applyLayout(state, layout)),
    addStream(channel) {
      const outcome = checkAdd(state, channel);
      if (!outcome.ok) {
        console.warn(outcome.warning);
        return;
      }
      // The silent sound must play inside the user's action, before the entry exists.
      unlockAudio();
      commit(addEntry(state, channel, crypto.randomUUID()));
    },
    removeStream: (id) => commit(removeEntry(state, id)),
    replaceStream(id, channel) {
      if (state.streams.some((entry) => entry.channel.id === channel.id)) {
        console.warn(WARN_DUPLICATE);
        return;
      }
      // The drop is the user's gesture: the new player may get its sound.
      unlockAudio();
      commit(replaceEntry(state, id, channel, crypto.randomUUID()));
    },
    setActiveStream: (id) => commit(activateEntry(state, id)),
    toggleAudible: (id) => commit(toggleAudible(state, id)),
    swapStreams: (a, b) => commit(swapEntries(state, a, b)),
    setArrangement: (arrangement) => commit(setArrangement(state, arrangement)),
    setChatHidden: (id, hidden) => commit(setChatHidden(state, id, hidden)),
    setAllChatsHidden: (hidden) => commit(setAllChatsHidden(state, hidden)),
    setVolume: (channelId, volume) => commit(setVolume(state, channelId, volume)),
    setFullTile: (id) => commit(setFullTile(state, id)),
    setPinnedQuality: (channelId, group) => commit(setPinnedQuality(state, channelId, group)),
    replace: (next) => commit(next),
  };
}

const StreamsContext = createContext<StreamsContextValue | null>(null);

/**
 * `store` lets the page root share the store with the saved-wall keeper; without
 * one the provider makes its own.
 */
export function StreamProvider({ children, store: given }: { children: ReactNode; store?: StreamSetStore }) {
  const [own] = useState(() => given ?? createStreamSetStore());
  const store = given ?? own;
  const state = useSyncExternalStore(store.subscribe, store.getState, store.getState);
  const value = useMemo<StreamsContextValue>(
    () => ({
      layout: state.layout,
      streams: state.streams,
      activeStreamId: state.activeStreamId,
      audibleIds: state.audibleIds,
      toggleAudible: store.toggleAudible,
      setLayout: store.setLayout,
      addStream: store.addStream,
      removeStream: store.removeStream,
      replaceStream: store.replaceStream,
      setActiveStream: store.setActiveStream,
      swapStreams: store.swapStreams,
      getStreamOrder: (id: string) => orderOf(state, id),
      isAtMaxCapacity: atMax(state),
      gridOrder: sortedStreamIds(state),
      arrangement: state.arrangement,
      setArrangement: store.setArrangement,
      hiddenChats: state.hiddenChats,
      setChatHidden: store.setChatHidden,
      allChatsHidden: allChatsHidden(state),
      setAllChatsHidden: store.setAllChatsHidden,
      volumes: state.volumes,
      setVolume: store.setVolume,
      fullTileId: state.fullTileId,
      setFullTile: store.setFullTile,
      pinnedQualities: state.pinnedQualities,
      setPinnedQuality: store.setPinnedQuality,
    }),
    [state, store],
  );
  return <StreamsContext.Provider value={value}>{children}</StreamsContext.Provider>;
}

export function useStreams(): StreamsContextValue {
  const value = useContext(StreamsContext);
  if (!value) throw new Error("useStreams must be used within a StreamProvider");
  return value;
}
