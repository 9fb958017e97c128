// Keeps the wall of the signed-in account on disk: restores it once the account is
// known, and writes it after every change. A document that cannot be read is set
// aside before anything is written, so a wall the user may still want is never
// replaced by an empty one. A document a newer version wrote is neither set aside
// nor written over: going back to that version finds it where it left it.
import type { WallStoreApi } from "../../shell/wallStore";
import { fromSavedWall, parseSavedWall, toSavedWall } from "./savedWall";
import { EMPTY_STREAM_SET, type StreamSetState } from "../streamSet";
import type { StreamSetStore } from "../StreamProvider";

/**
 * Dragging the volume slider changes the wall many times a second; its writes wait
 * until the slider has rested this long. Every other change is written at once.
 */
export const VOLUME_SAVE_DELAY_MS = 500;

export const LOG_NO_SAVED_WALL = "No saved wall for this account; starting with an empty wall";
export const LOG_SET_ASIDE = "Saved wall set aside, starting with an empty wall:";
export const LOG_LOAD_FAILED = "Failed to load the saved wall; it will not be saved this run:";
export const LOG_SET_ASIDE_FAILED = "Saved wall unreadable and not set aside; it will not be saved this run:";
export const LOG_SAVE_FAILED = "Failed to save the wall:";
export const LOG_NEWER_WALL = "Saved wall written by a newer version of Panelora; it is left as it is and not saved this run:";

export interface WallKeeper {
  /** The account whose wall the page shows from now on. */
  signedIn(userId: string): Promise<void>;
  /** Resolves once every write started so far has finished. */
  flush(): Promise<void>;
  dispose(): void;
}

type Store = Pick<StreamSetStore, "getState" | "subscribe" | "replace">;

function onlyVolumesDiffer(a: StreamSetState, b: StreamSetState): boolean {
  return (
    a.volumes !== b.volumes &&
    a.streams === b.streams &&
    a.activeStreamId === b.activeStreamId &&
    a.audibleIds === b.audibleIds &&
    a.streamOrder === b.streamOrder &&
    a.arrangement === b.arrangement &&
    a.hiddenChats === b.hiddenChats
  );
}

export function createWallKeeper(store: Store, walls: WallStoreApi, newId: () => string = () => crypto.randomUUID()): WallKeeper {
  /** The account whose wall is in the store. */
  let owner: string | null = null;
  /** Whether changes are written for `owner`; off after a document we could not keep safe. */
  let saving = false;
  let generation = 0;
  /** The last document written or read, as text, so an unchanged wall is not written again. */
  let lastWritten: string | null = null;
  let lastState: StreamSetState = store.getState();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let writing: Promise<void> = Promise.resolve();
  let inFlight = false;
  let writeAgain = false;
  let failing = false;

  const write = (): void => {
    if (!saving || owner === null) return;
    if (inFlight) {
      writeAgain = true;
      return;
    }
    const account = owner;
    const document = toSavedWall(store.getState());
    const text = JSON.stringify(document);
    if (text === lastWritten) return;
    inFlight = true;
    writing = walls
      .save(account, document)
      .then(
        () => {
          lastWritten = text;
          failing = false;
        },
        (error: unknown) => {
          // One line per run of failures, not one per change.
          if (!failing) console.error(LOG_SAVE_FAILED, String(error));
          failing = true;
        },
      )
      .finally(() => {
        inFlight = false;
        if (writeAgain) {
          writeAgain = false;
          write();
        }
      });
  };

  const cancelTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  const unsubscribe = store.subscribe(() => {
    const state = store.getState();
    const volumesOnly = onlyVolumesDiffer(lastState, state);
    lastState = state;
    if (!saving) return;
    if (volumesOnly) {
      cancelTimer();
      timer = setTimeout(() => {
        timer = null;
        write();
      }, VOLUME_SAVE_DELAY_MS);
      return;
    }
    cancelTimer();
    write();
  });

  /** Shows `next` unless the user changed the wall while it was being read: their action wins. */
  const show = (next: StreamSetState, before: StreamSetState) => {
    if (store.getState() === before) store.replace(next);
  };

  return {
    async signedIn(userId) {
      // The same account signing in again finds its wall as it left it.
      if (owner === userId) return;
      // A volume change still waiting belongs to the account that made it.
      if (timer !== null) {
        cancelTimer();
        write();
      }
      const mine = ++generation;
      saving = false;
      owner = null;
      const before = store.getState();
      let text: string | null;
      try {
        text = await walls.load(userId);
      } catch (error) {
        if (mine !== generation) return;
        console.error(LOG_LOAD_FAILED, String(error));
        show(EMPTY_STREAM_SET, before);
        owner = userId;
        return;
      }
      if (mine !== generation) return;
      if (text === null) {
        console.info(LOG_NO_SAVED_WALL);
        show(EMPTY_STREAM_SET, before);
        lastWritten = JSON.stringify(toSavedWall(EMPTY_STREAM_SET));
      } else {
        const parsed = parseSavedWall(text);
        if (parsed.ok) {
          const restored = fromSavedWall(parsed.wall, newId);
          show(restored, before);
          lastWritten = JSON.stringify(toSavedWall(restored));
        } else if (parsed.newer) {
          console.warn(LOG_NEWER_WALL, parsed.reason);
          show(EMPTY_STREAM_SET, before);
          owner = userId;
          return;
        } else {
          try {
            const kept = await walls.setAside(userId);
            if (mine !== generation) return;
            console.warn(LOG_SET_ASIDE, parsed.reason, kept);
          } catch (error) {
            if (mine !== generation) return;
            console.error(LOG_SET_ASIDE_FAILED, parsed.reason, String(error));
            show(EMPTY_STREAM_SET, before);
            owner = userId;
            return;
          }
          show(EMPTY_STREAM_SET, before);
          lastWritten = JSON.stringify(toSavedWall(EMPTY_STREAM_SET));
        }
      }
      owner = userId;
      saving = true;
      lastState = store.getState();
      // A wall the user changed while it was being read is theirs to keep: write it.
      write();
    },
    async flush() {
      if (timer !== null) {
        cancelTimer();
        write();
      }
      while (inFlight) await writing;
    },
    dispose() {
      cancelTimer();
      unsubscribe();
      generation++;
    },
  };
}
