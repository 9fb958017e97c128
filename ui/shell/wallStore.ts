// The native store of saved walls: one document per Twitch account. The shell keeps
// whole files only; the page owns the document's format (ui/wall/savedWall.ts).
import { invokeCommand } from "./bridge";

export interface WallStoreApi {
  /** The document's text, or null when the account has none. */
  load(userId: string): Promise<string | null>;
  save(userId: string, wall: object): Promise<void>;
  /** Moves the document out of the way; answers where it went. */
  setAside(userId: string): Promise<string>;
}

export const wallStore: WallStoreApi = {
  load: (userId) => invokeCommand<string | null>("plugin:wall-store|load", { user_id: userId }),
  save: async (userId, wall) => {
    await invokeCommand("plugin:wall-store|save", { user_id: userId, wall });
  },
  setAside: (userId) => invokeCommand<string>("plugin:wall-store|set_aside", { user_id: userId }),
};
