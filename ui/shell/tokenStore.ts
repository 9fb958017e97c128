// Synchronous access to the two sign-in tokens.
//
// The native token store answers asynchronously, but the session code reads and
// writes tokens synchronously. So the page loads a snapshot once, before it decides
// between the login screen and the wall, and every write updates the snapshot at once
// and goes on to the native store in the background, in order, retried until it
// arrives (tokenWrites.ts).
//
// The keyring may be slow: started on demand over D-Bus, or locked behind a prompt
// the user has not answered. The page waits for it only so long (KEYRING_WAIT_MS),
// then goes on without tokens: the login screen. An answer that comes later still
// counts unless the page has written tokens meanwhile (a fresh sign-in): those are
// newer than anything the keyring held, so the late answer is dropped.
import { invokeCommand } from "./bridge";
import { createTokenWriter, type TokenWriter } from "./tokenWrites";

export const ACCESS_TOKEN_KEY = "twitch_access_token";
export const REFRESH_TOKEN_KEY = "twitch_refresh_token";
export type TokenKey = typeof ACCESS_TOKEN_KEY | typeof REFRESH_TOKEN_KEY;

/**
 * How long the page waits for the keyring before it shows the login screen without
 * it. A running Secret Service answers within milliseconds, and one started on demand
 * (D-Bus activation of the keyring daemon) within about a second even on this busy
 * two-core machine; 4 s leaves room for that three times over, while a keyring that
 * waits for its password (a prompt a person has to answer) or a bus that never
 * answers costs the user no more than a few seconds of "Starting…".
 */
export const KEYRING_WAIT_MS = 4000;

const snapshot = new Map<TokenKey, string>();
// Each load is one generation; a write bumps `writes`, so an answer can tell whether
// the snapshot it was asked for is still the one to fill.
let generation = 0;
let writes = 0;
const lateListeners = new Set<() => void>();
const noticeListeners = new Set<() => void>();
const tellListeners = () => {
  for (const listener of noticeListeners) listener();
};
const newWriter = () =>
  createTokenWriter({ send: (command, args) => invokeCommand(command, args), onNoticeChange: tellListeners });
let writer: TokenWriter = newWriter();

function isTokenKey(key: string): key is TokenKey {
  return key === ACCESS_TOKEN_KEY || key === REFRESH_TOKEN_KEY;
}

/** The stored tokens, or none when the shell cannot read them. */
async function readStore(): Promise<Map<TokenKey, string>> {
  const found = new Map<TokenKey, string>();
  try {
    const stored = await invokeCommand<Record<string, unknown>>("plugin:token-store|load");
    for (const [key, value] of Object.entries(stored ?? {})) {
      if (isTokenKey(key) && typeof value === "string") found.set(key, value);
    }
  } catch (error) {
    console.warn("Token store unavailable:", String(error));
  }
  return found;
}

export const tokenStore = {
  /**
   * Loads the snapshot; the page awaits this once before it decides what to show.
   * Never fails. Resolves true once the keyring has answered, or false when it has
   * not within `waitMs`: the snapshot is empty then, and a later answer fills it
   * (telling `onLateSnapshot`'s listeners) only if no token was written meanwhile.
   * Starts afresh: writes of an earlier load that are still waiting are dropped, and
   * so is an earlier load's answer.
   */
  load(waitMs: number = KEYRING_WAIT_MS): Promise<boolean> {
    writer.stop();
    writer = newWriter();
    snapshot.clear();
    const own = ++generation;
    const writesBefore = writes;
    let late = false;
    const answered = readStore().then((stored) => {
      if (own !== generation) return;
      if (writes !== writesBefore) {
        console.info("The keyring answered after the user signed in afresh; its answer is dropped");
        return;
      }
      for (const [key, value] of stored) snapshot.set(key, value);
      if (late && stored.size > 0) for (const listener of lateListeners) listener();
    });
    return new Promise<boolean>((resolve) => {
      const timer = setTimeout(() => {
        late = true;
        console.warn(`The keyring has not answered within ${waitMs / 1000} s; going on without the stored sign-in`);
        resolve(false);
      }, waitMs);
      void answered.then(() => {
        if (late) return;
        clearTimeout(timer);
        resolve(true);
      });
    });
  },
  /**
   * Calls `listener` when a keyring answer that came after the wait has filled the
   * snapshot with a stored sign-in; returns its unsubscribe.
   */
  onLateSnapshot(listener: () => void): () => void {
    lateListeners.add(listener);
    return () => lateListeners.delete(listener);
  },
  get(key: TokenKey): string | null {
    return snapshot.get(key) ?? null;
  },
  set(key: TokenKey, value: string): void {
    writes++;
    snapshot.set(key, value);
    writer.write({ command: "plugin:token-store|set", key, args: { key, value } });
  },
  remove(key: TokenKey): void {
    writes++;
    snapshot.delete(key);
    writer.write({ command: "plugin:token-store|remove", key, args: { key } });
  },
  /** Resolves once every write issued so far has been tried: stored, or failed and waiting for its retry. */
  flush(): Promise<void> {
    return writer.settled();
  },
  /** Whether the user should be told that the tokens are not reaching the native store. */
  unsavedNotice(): boolean {
    return writer.noticeShown();
  },
  dismissUnsavedNotice(): void {
    writer.dismissNotice();
  },
  /** Calls `listener` whenever `unsavedNotice()` changes; returns its unsubscribe. */
  onUnsavedNotice(listener: () => void): () => void {
    noticeListeners.add(listener);
    return () => noticeListeners.delete(listener);
  },
};
