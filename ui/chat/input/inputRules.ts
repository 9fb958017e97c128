// Small rules of the chat's input bar, kept apart from the view so they can be read
// and tested on their own.
import type { ChatModes } from "../connection/eventSubFrames";

/** The input text after picking an emote: a separating blank if needed, the name, a blank. */
export function insertEmoteName(input: string, name: string): string {
  const separator = input.length === 0 || /\s$/.test(input) ? "" : " ";
  return `${input}${separator}${name} `;
}

function minutes(value: number): string {
  if (value < 60) return `${value} min`;
  const hours = Math.floor(value / 60);
  if (value % 60 !== 0) return `${hours} h ${value % 60} min`;
  if (hours % 24 === 0) return `${hours / 24} ${hours === 24 ? "day" : "days"}`;
  return `${hours} h`;
}

/**
 * The chat's modes as the input bar names them, one phrase each, in the order a
 * viewer meets them; empty when nothing restricts sending.
 */
export function modePhrases(modes: ChatModes): string[] {
  const phrases: string[] = [];
  if (modes.subscribersOnly) phrases.push("Subscribers-only chat");
  if (modes.followersMinutes !== null)
    phrases.push(
      modes.followersMinutes > 0 ? `Followers-only chat (followed ${minutes(modes.followersMinutes)})` : "Followers-only chat",
    );
  if (modes.emoteOnly) phrases.push("Emote-only chat");
  if (modes.slowSeconds !== null) phrases.push(`Slow mode (${modes.slowSeconds}s)`);
  return phrases;
}
