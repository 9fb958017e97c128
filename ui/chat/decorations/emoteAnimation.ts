// Whether emotes move. Every animated emote on screen makes the web view paint again
// at its own frame rate, and without a GPU each of those paints is the whole window
// drawn by the CPU and handed to the display (under X11 a copy through the X server):
// nine busy chats full of moving emotes then cost more than the chats themselves. So
// unless the user has chosen, emotes move only where the shell draws with a GPU.
import { invokeCommand } from "../../shell/bridge";
import { isObject } from "../../lib/json";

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
