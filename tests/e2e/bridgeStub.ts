// Stands in for the native shell's relay in Chromium: it answers the page's
// "panelora:invoke" events exactly as the relay does, so the page code is the same
// in both engines. Tokens live in sessionStorage so they survive a reload, as they
// survive a restart in the real token store.
export const TOKENS_KEY = "__panelora_stub_tokens";
export const OPENED_KEY = "__panelora_stub_opened";
export const TRAFFIC_KEY = "__panelora_stub_traffic";
export const CALLS_KEY = "__panelora_stub_calls";
/** The desktop notifications the page asked for, with their arguments. */
export const NOTIFIED_KEY = "__panelora_stub_notified";
/** The shell's client-ID settings: `{ environment?, stored? }`. */
export const CLIENT_ID_KEY = "__panelora_stub_client_id";
/** Saved walls by account id, and the documents set aside, as the native store keeps them in files. */
export const WALLS_KEY = "__panelora_stub_walls";
export const KEPT_WALLS_KEY = "__panelora_stub_kept_walls";

export function bridgeStubScript(): void {
  // This function is serialised into the page: it may use nothing from outside.
  if (window.top !== window || location.origin !== "http://localhost:1420") return;
  const TOKENS = "__panelora_stub_tokens";
  const OPENED = "__panelora_stub_opened";
  const TRAFFIC = "__panelora_stub_traffic";
  const CALLS = "__panelora_stub_calls";
  const NOTIFIED = "__panelora_stub_notified";
  const CLIENT_ID = "__panelora_stub_client_id";
  // The build's client ID of the page the tests serve: the placeholder.
  const BUILD_CLIENT_ID = "pnlr0demo0client0id00000000000";
  const WALLS = "__panelora_stub_walls";
  const KEPT_WALLS = "__panelora_stub_kept_walls";
  const TOKEN_KEYS = ["twitch_access_token", "twitch_refresh_token"];

  const mark = () => document.documentElement?.setAttribute("data-panelora-bridge", "1");
  if (document.documentElement) mark();
  else
    new MutationObserver((_, observer) => {
      if (document.documentElement) {
        mark();
        observer.disconnect();
      }
    }).observe(document, { childList: true });

  const read = <T>(key: string, fallback: T): T => {
    const text = sessionStorage.getItem(key);
    return text === null ? fallback : (JSON.parse(text) as T);
  };
  const write = (key: string, value: unknown) => sessionStorage.setItem(key, JSON.stringify(value));

  window.addEventListener("panelora:invoke", (event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    if (typeof detail !== "string") return;
    const request = JSON.parse(detail) as { id: number; command: string; args: Record<string, unknown> };
    const calls = read<string[]>(CALLS, []);
    calls.push(request.command);
    write(CALLS, calls);
    const answer = (ok: boolean, payload: unknown) => {
      const reply = ok ? { id: request.id, ok: true, value: payload } : { id: request.id, ok: false, error: payload };
      setTimeout(() => window.dispatchEvent(new CustomEvent("panelora:reply", { detail: JSON.stringify(reply) })), 0);
    };
    const args = request.args ?? {};
    switch (request.command) {
      case "plugin:token-store|load":
        return answer(true, read<Record<string, string>>(TOKENS, {}));
      case "plugin:token-store|set":
      case "plugin:token-store|remove": {
        const key = String(args.key);
        if (!TOKEN_KEYS.includes(key)) return answer(false, `Unknown token key: ${key}`);
        const tokens = read<Record<string, string>>(TOKENS, {});
        if (request.command.endsWith("set")) tokens[key] = String(args.value);
        else delete tokens[key];
        write(TOKENS, tokens);
        return answer(true, null);
      }
      case "plugin:opener|open_url": {
        const url = String(args.url);
        if (!/^(https?:\/\/|mailto:|tel:)/i.test(url)) return answer(false, `Not allowed to open url ${url}`);
        const opened = read<string[]>(OPENED, []);
        opened.push(url);
        write(OPENED, opened);
        return answer(true, null);
      }
      case "plugin:client-id|get":
      case "plugin:client-id|set": {
        // As the shell decides: the environment's ID, then the user's own, then the build's.
        const settings = read<{ environment?: string; stored?: string }>(CLIENT_ID, {});
        if (request.command.endsWith("set")) {
          const wanted = String(args.client_id);
          if (!/^[a-z0-9]{30}$/.test(wanted)) return answer(false, "A Twitch client ID is 30 lowercase letters and digits");
          settings.stored = wanted;
          write(CLIENT_ID, settings);
        }
        if (settings.environment) return answer(true, { client_id: settings.environment, source: "environment" });
        if (settings.stored) return answer(true, { client_id: settings.stored, source: "settings" });
        return answer(true, { client_id: BUILD_CLIENT_ID, source: "build" });
      }
      case "plugin:wall-store|load":
      case "plugin:wall-store|save":
      case "plugin:wall-store|set_aside": {
        const userId = args.user_id;
        if (typeof userId !== "string" || !/^[0-9]{1,32}$/.test(userId)) return answer(false, "Invalid user id");
        const walls = read<Record<string, string>>(WALLS, {});
        if (request.command.endsWith("load")) return answer(true, walls[userId] ?? null);
        if (request.command.endsWith("save")) {
          if (typeof args.wall !== "object" || args.wall === null || Array.isArray(args.wall)) {
            return answer(false, "invalid args `wall` for command `save`: expected an object");
          }
          walls[userId] = JSON.stringify(args.wall, null, 2);
          write(WALLS, walls);
          return answer(true, null);
        }
        if (!(userId in walls)) return answer(false, "Failed to set the saved wall aside: there is none");
        const kept = read<string[]>(KEPT_WALLS, []);
        kept.push(walls[userId]);
        delete walls[userId];
        write(WALLS, walls);
        write(KEPT_WALLS, kept);
        return answer(true, `/stub/walls/${userId}.kept-${kept.length}.json`);
      }
      case "plugin:notify|go_live": {
        const notified = read<unknown[]>(NOTIFIED, []);
        notified.push(args);
        write(NOTIFIED, notified);
        return answer(true, null);
      }
      case "plugin:player-host|ticket": {
        // As the shell's, a fresh nonce and its proof. The journeys' player host server
        // (vite.config.ts) cannot share the shell's memory, so the proof is derived from
        // the nonce with the key both know: tests/e2e/hostTicket.ts, written again here
        // because this function may use nothing from outside.
        const HOST_KEY = "panelora-journeys-player-host-key";
        const hex = (bytes: ArrayBuffer | Uint8Array) =>
          [...new Uint8Array(bytes)].map((b) => b.toString(16).padStart(2, "0")).join("");
        const nonce = hex(crypto.getRandomValues(new Uint8Array(16)));
        const encoder = new TextEncoder();
        void crypto.subtle
          .importKey("raw", encoder.encode(HOST_KEY), { name: "HMAC", hash: "SHA-256" }, false, ["sign"])
          .then((key) => crypto.subtle.sign("HMAC", key, encoder.encode(nonce)))
          .then((mac) => answer(true, { nonce, proof: hex(mac).slice(0, 32) }));
        return;
      }
      case "get_all_network_stats":
      case "get_network_stats": {
        const traffic = read<unknown>(TRAFFIC, "Failed to run nettop: program not found");
        if (typeof traffic === "string") return answer(false, traffic);
        const rows = traffic as unknown[];
        return answer(true, request.command === "get_all_network_stats" ? rows : rows[0]);
      }
      default:
        if (request.command.startsWith("plugin:")) return answer(false, `Command ${request.command} not allowed by ACL`);
        return answer(false, `Command ${request.command} not found`);
    }
  });
}
