// An in-memory native token store behind the real command bridge, so tests go
// through tokenStore exactly as the page does.
import { BRIDGE_MARK, INVOKE_EVENT, REPLY_EVENT, type InvokeRequest } from "../../shell/bridge";
import { tokenStore } from "../../shell/tokenStore";

export interface BridgeStub {
  /** What the native store holds once writes have arrived. */
  stored: Map<string, string>;
  /** Every token store command, in the order the native side received them. */
  commands: string[];
  uninstall(): void;
}

export async function installTokenBridge(initial: Record<string, string> = {}): Promise<BridgeStub> {
  const stored = new Map(Object.entries(initial));
  const commands: string[] = [];
  const onInvoke = (event: Event) => {
    const request = JSON.parse((event as CustomEvent<string>).detail) as InvokeRequest;
    const key = request.args.key as string;
    let value: unknown = null;
    if (request.command === "plugin:token-store|load") value = Object.fromEntries(stored);
    else if (request.command === "plugin:token-store|set") stored.set(key, request.args.value as string);
    else if (request.command === "plugin:token-store|remove") stored.delete(key);
    if (request.command !== "plugin:token-store|load") commands.push(`${request.command.split("|")[1]} ${key}`);
    const reply = { id: request.id, ok: true, value };
    window.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: JSON.stringify(reply) }));
  };
  document.documentElement.setAttribute(BRIDGE_MARK, "");
  window.addEventListener(INVOKE_EVENT, onInvoke);
  await tokenStore.load();
  return {
    stored,
    commands,
    uninstall() {
      window.removeEventListener(INVOKE_EVENT, onInvoke);
      document.documentElement.removeAttribute(BRIDGE_MARK);
    },
  };
}
