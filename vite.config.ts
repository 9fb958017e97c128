import { readFileSync } from "node:fs";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { appPagePolicy, hostsFromEnvironment, playerHostPolicy } from "./tests/e2e/contentPolicy";
import { hostTicketPlugin } from "./tests/e2e/hostTicket";

// The page is served from the shell's UI server on localhost:1420 and talks to
// Twitch directly. The hosts and the client ID are build-time settings: CMake
// passes them as PANELORA_* environment variables (see ui/lib/settings.ts).

// The version is written once, in CMakeLists.txt. CMake hands it over as
// PANELORA_VERSION; builds without CMake (the end-to-end tests, the dev server,
// the unit tests) read it from there.
function projectVersion(): string {
  const cmake = readFileSync(new URL("./CMakeLists.txt", import.meta.url), "utf8");
  const match = /project\(\s*panelora\s+VERSION\s+([0-9][0-9.]*)/.exec(cmake);
  if (!match) throw new Error("CMakeLists.txt has no project(panelora VERSION ...)");
  return match[1];
}
process.env.PANELORA_VERSION ||= projectVersion();

// `vite build --mode player-host` builds the player host instead: the small page, served
// on a port of its own, that runs Twitch's embed script for one tile (ui/playerHost).
// It is a build of its own so that nothing of the app (and no shared chunk) is among
// its files: that server hands out the player host's files and nothing else.
const playerHostHeaders = { "Content-Security-Policy": playerHostPolicy(hostsFromEnvironment(process.env)) };
const playerHost = defineConfig({
  root: "ui/playerHost",
  publicDir: false,
  envPrefix: "PANELORA_",
  // The preview (the journeys' and the Chromium benchmark's server) hands out the
  // handshake's proof as the shell's server does.
  plugins: [hostTicketPlugin(playerHostHeaders)],
  build: {
    outDir: "../../dist-player-host",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    target: "es2022",
    // One small file each: the host is loaded once per tile.
    modulePreload: false,
  },
  // The journeys' page server (scripts/serve-sim-page.sh) sends the program's policies.
  preview: {
    port: 1421,
    strictPort: true,
    host: "localhost",
    headers: playerHostHeaders,
  },
});

const app = defineConfig({
  root: "ui",
  publicDir: "../assets/public",
  envPrefix: "PANELORA_",
  plugins: [react(), tailwindcss()],
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    // The bundle is compiled into the program, so inline nothing and keep names stable.
    assetsInlineLimit: 0,
    target: "es2022",
  },
  server: { port: 1420, strictPort: true, host: "localhost" },
  preview: {
    port: 1420,
    strictPort: true,
    host: "localhost",
    headers: { "Content-Security-Policy": appPagePolicy(hostsFromEnvironment(process.env)) },
  },
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: "ui",
          root: "ui",
          environment: "jsdom",
          include: ["**/*.test.{ts,tsx}"],
          setupFiles: ["./test-setup.ts"],
        },
      },
      {
        test: {
          name: "sim",
          root: "sim",
          environment: "node",
          include: ["**/*.test.ts"],
        },
      },
      {
        test: {
          name: "scripts",
          root: "scripts",
          environment: "node",
          include: ["**/*.test.ts"],
        },
      },
      {
        test: {
          name: "bench",
          root: "bench",
          environment: "node",
          include: ["**/*.test.ts"],
        },
      },
    ],
  },
});

export default defineConfig(({ mode }) => (mode === "player-host" ? playerHost : app));
