// Synchronous access to the two sign-in tokens.
//
// The native token store answers asynchronously, but the session code reads and
// writes tokens synchronously. So the page loads a snapshot once, before it first
// renders, and every write updates the snapshot at once and goes on to the native
// store in the background, in order, retried until it arrives (tokenWrites.ts).
import { invokeCommand } from "./bridge";
import { createTokenWriter, type TokenWriter } from "./tokenWrites";

export const ACCESS_TOKEN_KEY = "twitch_access_token";
export const REFRESH_TOKEN_KEY = "twitch_refresh_token";
export type TokenKey = typeof ACCESS_TOKEN_KEY | typeof REFRESH_TOKEN_KEY;

const snapshot = new Map<TokenKey, string>();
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

export const tokenStore = {
  /**
   * Loads the snapshot; the page awaits this once before it renders. Never fails.
   * Starts afresh: writes of an earlier load that are still waiting are dropped.
   */
  async load(): Promise<void> {
    writer.stop();
    writer = newWriter();
    snapshot.clear();
    try {
      const stored = await invokeCommand<Record<string, unknown>>("plugin:token-store|load");
      for (const [key, value] of Object.entries(stored ?? {})) {
        if (isTokenKey(key) && typeof value === "string") snapshot.set(key, value);
      }
    } catch (error) {
      console.warn("Token store unavailable:", String(error));
    }
  },
  get(key: TokenKey): string | null {
    return snapshot.get(key) ?? null;
  },
  set(key: TokenKey, value: string): void {
    snapshot.set(key, value);
    writer.write({ command: "plugin:token-store|set", key, args: { key, value } });
  },
  remove(key: TokenKey): void {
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
