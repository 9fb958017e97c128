// Whether emotes move, as the chats and the settings menu read it: the user's choice,
// else the program's for the shell's rendering path (emoteAnimation.ts).
import { createContext, useContext, useEffect, useState } from "react";
import { programAnimates, renderingPath, type RenderingPath } from "./emoteAnimation";
import { useChatSettings } from "../settings/useChatSettings";

/** The choice in force and where it comes from, for the settings menu and the chats. */
export function useEmoteAnimation(): { animate: boolean; chosenByProgram: boolean; path: RenderingPath | null } {
  const [settings] = useChatSettings();
  const [path, setPath] = useState<RenderingPath | null>(null);
  useEffect(() => {
    let live = true;
    void renderingPath().then((answer) => {
      if (live) setPath(answer);
    });
    return () => {
      live = false;
    };
  }, []);
  const chosen = settings.animateEmotes;
  return { animate: chosen ?? programAnimates(path), chosenByProgram: chosen === null, path };
}

/** Whether the rows below draw moving emotes; ChatPanel provides it once for its rows. */
export const AnimateEmotes = createContext(true);

export function useAnimateEmotes(): boolean {
  return useContext(AnimateEmotes);
}
