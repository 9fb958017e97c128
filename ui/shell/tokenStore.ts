// Synchronous access to the two sign-in tokens.
//
// The native token store answers asynchronously, but the session code reads and
// writes tokens synchronously. So the page loads a snapshot once, before it first
// renders, and every write updates the snapshot at once and goes on to the native
// store in the background. Writes are chained so the native store sees them in order.
import { invokeCommand } from "./bridge";

export const ACCESS_TOKEN_KEY = "twitch_access_token";
export const REFRESH_TOKEN_KEY = "twitch_refresh_token";
export type TokenKey = typeof ACCESS_TOKEN_KEY | typeof REFRESH_TOKEN_KEY;

const snapshot = new Map<TokenKey, string>();
let writes: Promise<void> = Promise.resolve();

function isTokenKey(key: string): key is TokenKey {
  return key === ACCESS_TOKEN_KEY || key === REFRESH_TOKEN_KEY;
}

function persist(command: string, args: Record<string, unknown>): void {
  writes = writes
    .then(() => invokeCommand(command, args))
    .then(
      () => undefined,
      (error: unknown) => {
        // The text names the key only: a token never reaches the console.
        console.error("Token store write failed:", String(error));
      },
    );
}

export const tokenStore = {
  /** Loads the snapshot; the page awaits this once before it renders. Never fails. */
  async load(): Promise<void> {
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
    persist("plugin:token-store|set", { key, value });
  },
  remove(key: TokenKey): void {
    snapshot.delete(key);
    persist("plugin:token-store|remove", { key });
  },
  /** Resolves once every write issued so far has reached the native store. */
  flush(): Promise<void> {
    return writes;
  },
};
