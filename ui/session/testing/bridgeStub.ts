// An in-memory native token store behind the real command bridge, so tests go
// through tokenStore exactly as the page does. It also answers the two client-ID
// commands the way the shell does: the environment's ID wins over the stored one,
// which wins over the build's.
import { BRIDGE_MARK, INVOKE_EVENT, REPLY_EVENT, type InvokeRequest } from "../../shell/bridge";
import { tokenStore } from "../../shell/tokenStore";
import { loadClientId } from "../clientId";

export interface ClientIdStub {
  /** PANELORA_TWITCH_CLIENT_ID as the shell saw it at start. */
  environment?: string;
  /** The user's own, in the config file. */
  stored?: string;
  /** The error text the next `set` fails with, as when the file cannot be written. */
  failNextSet?: string;
}

const BUILD_CLIENT_ID = "pnlr0demo0client0id00000000000";

function clientIdAnswer(stub: ClientIdStub) {
  if (stub.environment) return { client_id: stub.environment, source: "environment" };
  if (stub.stored) return { client_id: stub.stored, source: "settings" };
  return { client_id: BUILD_CLIENT_ID, source: "build" };
}

export interface BridgeStub {
  /** What the native store holds once writes have arrived. */
  stored: Map<string, string>;
  /** The shell's client-ID settings; tests may change them. */
  clientId: ClientIdStub;
  /** Every token store command, in the order the native side received them. */
  commands: string[];
  /** Sends the held answers of `load` (with `holdLoads`): what the store held when each was asked. */
  releaseLoads(): void;
  uninstall(): void;
}

export interface KeyringStub {
  /** The keyring is slow: each load is answered only at `releaseLoads()`. */
  holdLoads?: boolean;
  /** How long the page waits for the keyring (tokenStore's own default otherwise). */
  waitMs?: number;
}

export async function installTokenBridge(
  initial: Record<string, string> = {},
  clientId: ClientIdStub = {},
  keyring: KeyringStub = {},
): Promise<BridgeStub> {
  const stored = new Map(Object.entries(initial));
  const commands: string[] = [];
  // A held load answers with what the keyring held when it was asked.
  const heldLoads: Array<{ id: number; value: Record<string, string> }> = [];
  const answer = (id: number, result: { ok: true; value: unknown } | { ok: false; error: string }) =>
    window.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: JSON.stringify({ id, ...result }) }));
  const onInvoke = (event: Event) => {
    const request = JSON.parse((event as CustomEvent<string>).detail) as InvokeRequest;
    if (request.command === "plugin:client-id|get") return answer(request.id, { ok: true, value: clientIdAnswer(clientId) });
    if (request.command === "plugin:client-id|set") {
      const wanted = String(request.args.client_id);
      const failure = clientId.failNextSet;
      clientId.failNextSet = undefined;
      if (failure) return answer(request.id, { ok: false, error: failure });
      if (!/^[a-z0-9]{30}$/.test(wanted)) {
        return answer(request.id, { ok: false, error: "A Twitch client ID is 30 lowercase letters and digits" });
      }
      clientId.stored = wanted;
      return answer(request.id, { ok: true, value: clientIdAnswer(clientId) });
    }
    const key = request.args.key as string;
    let value: unknown = null;
    if (request.command === "plugin:token-store|load" && keyring.holdLoads)
      return void heldLoads.push({ id: request.id, value: Object.fromEntries(stored) });
    if (request.command === "plugin:token-store|load") value = Object.fromEntries(stored);
    else if (request.command === "plugin:token-store|set") stored.set(key, request.args.value as string);
    else if (request.command === "plugin:token-store|remove") stored.delete(key);
    if (request.command !== "plugin:token-store|load") commands.push(`${request.command.split("|")[1]} ${key}`);
    const reply = { id: request.id, ok: true, value };
    window.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: JSON.stringify(reply) }));
  };
  document.documentElement.setAttribute(BRIDGE_MARK, "");
  window.addEventListener(INVOKE_EVENT, onInvoke);
  await Promise.all([tokenStore.load(keyring.waitMs), loadClientId()]);
  return {
    stored,
    clientId,
    commands,
    releaseLoads() {
      for (const { id, value } of heldLoads.splice(0)) answer(id, { ok: true, value });
    },
    uninstall() {
      window.removeEventListener(INVOKE_EVENT, onInvoke);
      document.documentElement.removeAttribute(BRIDGE_MARK);
    },
  };
}
