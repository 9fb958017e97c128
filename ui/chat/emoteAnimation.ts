// Whether emotes move. Every animated emote on screen makes the web view paint again
// at its own frame rate, and without a GPU each of those paints is the whole window
// drawn by the CPU and handed to the display (under X11 a copy through the X server):
// nine busy chats full of moving emotes then cost more than the chats themselves. So
// unless the user has chosen, emotes move only where the shell draws with a GPU.
import { createContext, useContext, useEffect, useState } from "react";
import { invokeCommand } from "../shell/bridge";
import { isObject } from "../lib/json";
import { useChatSettings } from "./chatSettings";

/** How the shell draws: "software" without a GPU; null until known or where no shell answers (a browser). */
export type RenderingPath = "software" | "hardware";

let asked: Promise<RenderingPath | null> | null = null;

/** The shell's rendering path, asked once per page. */
export function renderingPath(): Promise<RenderingPath | null> {
  asked ??= invokeCommand("plugin:rendering|get").then(
    (answer) => (isObject(answer) && (answer.path === "software" || answer.path === "hardware") ? answer.path : null),
    () => null,
  );
  return asked;
}

/** The program's own choice: still emotes on the software path, moving ones elsewhere. */
export function programAnimates(path: RenderingPath | null): boolean {
  return path !== "software";
}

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
