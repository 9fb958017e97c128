// The journeys' stand-in for the shell's player host tickets: the bridge stub gives
// the page a nonce and its proof, and the player host's preview server (vite.config.ts)
// puts the same proof into the host page it serves for that nonce. The two share no
// memory, so the proof is an HMAC of the nonce under a key both know. The real shell
// keeps random proofs in memory instead (src/server/player_host_tickets.hpp).
import { createHmac } from "node:crypto";
import { readFileSync } from "node:fs";
import path from "node:path";
import type { Plugin } from "vite";

/** Written again in bridgeStub.ts, whose function runs in the page. */
export const HOST_KEY = "panelora-journeys-player-host-key";

export function hostProof(nonce: string): string {
  return createHmac("sha256", HOST_KEY).update(nonce).digest("hex").slice(0, 32);
}

/** Serves the built host page with the proof of the nonce its address names, as the shell's server does. */
export function hostTicketPlugin(headers: Record<string, string>): Plugin {
  return {
    name: "panelora-host-ticket",
    configurePreviewServer(server) {
      const page = () => readFileSync(path.resolve(server.config.root, server.config.build.outDir, "index.html"), "utf8");
      server.middlewares.use((request, response, next) => {
        const url = new URL(request.url ?? "/", "http://localhost");
        const nonce = url.searchParams.get("nonce");
        if ((url.pathname !== "/" && url.pathname !== "/index.html") || nonce === null || !/^[0-9a-f]{32}$/.test(nonce)) {
          return next();
        }
        const body = page().replace("<head>", `<head><meta name="panelora-host-proof" content="${hostProof(nonce)}">`);
        response.writeHead(200, { ...headers, "Content-Type": "text/html", "Cache-Control": "no-cache" });
        response.end(body);
      });
    },
  };
}
