// The page's one way to reach the native shell.
//
// The shell injects a relay script into an isolated script world of the app's own
// top frame. Page and relay never share objects: the page dispatches a
// "panelora:invoke" event whose detail is JSON text, and the relay answers with a
// "panelora:reply" event carrying JSON text. Pages of any other origin, and every
// subframe, get no relay and therefore no bridge. In Chromium tests a stub answers
// the same events, so this code runs unchanged in both engines.
import { isObject } from "../lib/json";

export const INVOKE_EVENT = "panelora:invoke";
export const REPLY_EVENT = "panelora:reply";
/** Set on <html> by the relay (or the test stub) before any page script runs. */
export const BRIDGE_MARK = "data-panelora-bridge";

export interface InvokeRequest {
  id: number;
  command: string;
  args: Record<string, unknown>;
  options?: unknown;
}

export type InvokeReply = { id: number; ok: true; value: unknown } | { id: number; ok: false; error: string };

type Pending = { resolve: (value: unknown) => void; reject: (error: unknown) => void };

const pending = new Map<number, Pending>();
let nextId = 1;
let listening = false;

function onReply(event: Event): void {
  const detail = (event as CustomEvent<unknown>).detail;
  if (typeof detail !== "string") return;
  let reply: unknown;
  try {
    reply = JSON.parse(detail);
  } catch {
    return;
  }
  if (!isObject(reply) || typeof reply.id !== "number") return;
  const waiter = pending.get(reply.id);
  if (!waiter) return;
  pending.delete(reply.id);
  if (reply.ok) waiter.resolve(reply.value);
  else waiter.reject(reply.error);
}

export function bridgeAvailable(): boolean {
  return typeof document !== "undefined" && document.documentElement.hasAttribute(BRIDGE_MARK);
}

/**
 * Calls a shell command. Resolves with the command's JSON value; rejects with the
 * command's error text (a string), for example "Command foo not found".
 */
export function invokeCommand<T = unknown>(command: string, args: Record<string, unknown> = {}, options?: unknown): Promise<T> {
  if (!bridgeAvailable()) {
    return Promise.reject("Command bridge unavailable");
  }
  if (!listening) {
    window.addEventListener(REPLY_EVENT, onReply);
    listening = true;
  }
  const id = nextId++;
  const request: InvokeRequest = { id, command, args };
  if (options !== undefined) request.options = options;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
    window.dispatchEvent(new CustomEvent(INVOKE_EVENT, { detail: JSON.stringify(request) }));
  });
}
