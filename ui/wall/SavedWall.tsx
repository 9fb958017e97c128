// Restores the signed-in account's saved wall and keeps it written. Draws nothing.
import { useEffect, useState } from "react";
import { useAuth } from "../session/AuthProvider";
import { wallStore, type WallStoreApi } from "../shell/wallStore";
import type { StreamSetStore } from "./StreamProvider";
import { createWallKeeper } from "./wallKeeper";

export function SavedWall({ store, walls = wallStore }: { store: StreamSetStore; walls?: WallStoreApi }) {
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
    if (keeper && userId !== null) void keeper.signedIn(userId);
  }, [keeper, userId]);

  return null;
}
