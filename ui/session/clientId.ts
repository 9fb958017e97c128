// Which Twitch client ID the page uses, and where it came from.
//
// A packaged build cannot ask its users to rebuild it, so a build that carries the
// placeholder lets them keep a client ID of their own. The shell decides which one
// is in effect (the PANELORA_TWITCH_CLIENT_ID environment variable, then the
// user's own in the config file, then the build's) and stores the user's own; the
// page asks it once before it renders, and again when the user changes it.
import { invokeCommand } from "../shell/bridge";
import { PLACEHOLDER_CLIENT_ID, buildClientId, setTwitchClientId } from "../lib/settings";

export type ClientIdSource = "environment" | "settings" | "build";

export interface ClientIdState {
  clientId: string;
  source: ClientIdSource;
}

export const CLIENT_ID_LENGTH = 30;

/** Where users register an application with Twitch to get a client ID. */
export const TWITCH_CONSOLE_URL = "https://dev.twitch.tv/console/apps/create";

/** True when this build has no client ID of its own: only then may the user set one. */
export const buildCarriesPlaceholder = buildClientId === PLACEHOLDER_CLIENT_ID;

export function isClientId(text: string): boolean {
  return /^[a-z0-9]{30}$/.test(text);
}

/**
 * What is wrong with a client ID as typed so far, or null when it is a valid one.
 * Surrounding spaces (a sloppy copy) are ignored; they are dropped when saving.
 */
export function clientIdProblem(typed: string): string | null {
  const text = typed.trim();
  if (text.length === 0) return "Enter the client ID: 30 lowercase letters and digits";
  if (/[A-Z]/.test(text) && /^[A-Za-z0-9]*$/.test(text)) return "Use lowercase letters: client IDs have no capitals";
  if (!/^[a-z0-9]*$/.test(text)) return "Only lowercase letters and digits belong in a client ID";
  if (text.length !== CLIENT_ID_LENGTH) return `${text.length} of ${CLIENT_ID_LENGTH} characters`;
  return null;
}

let state: ClientIdState = { clientId: buildClientId, source: "build" };
const listeners = new Set<() => void>();

function publish(next: ClientIdState): void {
  state = next;
  setTwitchClientId(next.clientId);
  for (const listener of listeners) listener();
}

function parseAnswer(value: unknown): ClientIdState | null {
  if (!value || typeof value !== "object") return null;
  const { client_id: clientId, source } = value as Record<string, unknown>;
  if (typeof clientId !== "string" || !isClientId(clientId)) return null;
  if (source !== "environment" && source !== "settings" && source !== "build") return null;
  return { clientId, source };
}

/** Asks the shell which client ID is in effect; the page awaits this once before it renders. Never fails. */
export async function loadClientId(): Promise<void> {
  try {
    const answer = parseAnswer(await invokeCommand("plugin:client-id|get"));
    if (answer) publish(answer);
    else console.warn("Client ID settings unreadable; using the build's");
  } catch (error) {
    console.warn("Client ID settings unavailable:", String(error));
  }
}

/**
 * Stores the user's own client ID and makes the one in effect afterwards current.
 * Resolves with that state; rejects with the shell's error text.
 */
export async function saveClientId(typed: string): Promise<ClientIdState> {
  const answer = parseAnswer(await invokeCommand("plugin:client-id|set", { client_id: typed.trim() }));
  if (!answer) throw "The shell answered with no client ID";
  publish(answer);
  return answer;
}

export function currentClientId(): ClientIdState {
  return state;
}

/** Hears every change of the client ID in effect; returns the way to stop. */
export function subscribeClientId(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
