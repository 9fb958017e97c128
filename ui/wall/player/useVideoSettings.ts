// The wall's video settings as the tiles and the header's menu read them (videoSettings.ts).
import { useSyncExternalStore } from "react";
import { subscribeVideoSettings, videoSettings, type VideoSettings } from "./videoSettings";

export function useVideoSettings(): VideoSettings {
  return useSyncExternalStore(subscribeVideoSettings, videoSettings, videoSettings);
}
