// The client ID in effect as the views read it (clientId.ts).
import { useSyncExternalStore } from "react";
import { currentClientId, subscribeClientId, type ClientIdState } from "./clientId";

/** The client ID in effect and its source; redraws when it changes. */
export function useClientId(): ClientIdState {
  return useSyncExternalStore(subscribeClientId, currentClientId);
}
