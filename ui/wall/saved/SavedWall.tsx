// Restores the signed-in account's saved wall and keeps it written; says when the
// wall is in place, so what is added from outside goes onto it. Draws nothing.
import { useEffect, useState } from "react";
import { useAuth } from "../../session/AuthProvider";
import { wallStore, type WallStoreApi } from "../../shell/wallStore";
import type { StreamSetStore } from "../StreamProvider";
import { createWallKeeper } from "./wallKeeper";

export function SavedWall({
  store,
  walls = wallStore,
  onRestored,
}: {
  store: StreamSetStore;
  walls?: WallStoreApi;
  /** Called with the account once its wall (saved or empty) is in place, and with null when no one is signed in. */
  onRestored?: (userId: string | null) => void;
}) {
  const { user } = useAuth();
  const [keeper, setKeeper] = useState<ReturnType<typeof createWallKeeper> | null>(null);

  useEffect(() => {
    const made = createWallKeeper(store, walls);
    setKeeper(made);
    // A volume change still waiting for its write goes out when the page goes away.
    const onHide = () => void made.flush();
    window.addEventListener("pagehide", onHide);
    return () => {
      window.removeEventListener("pagehide", onHide);
      void made.flush().finally(() => made.dispose());
    };
  }, [store, walls]);

  const userId = user?.id ?? null;
  useEffect(() => {
    if (userId === null) onRestored?.(null);
    else if (keeper) void keeper.signedIn(userId).then(() => onRestored?.(userId));
  }, [keeper, userId, onRestored]);

  return null;
}
