// The chat settings as a view reads them: redrawn whenever they change.
import { useCallback, useSyncExternalStore } from "react";
import { chatSettings, type ChatSettings, type ChatSettingsStore } from "./chatSettings";

/** The settings, kept current, and the store to change them through. */
export function useChatSettings(store: ChatSettingsStore = chatSettings()): [ChatSettings, ChatSettingsStore] {
  const subscribe = useCallback((onChange: () => void) => store.subscribe(onChange), [store]);
  const value = useSyncExternalStore(subscribe, () => store.get());
  return [value, store];
}
