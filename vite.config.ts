import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The page is served from the shell's UI server on localhost:1420 and talks to
// Twitch directly. The hosts and the client ID are build-time settings: CMake
// passes them as PANELORA_* environment variables (see ui/lib/settings.ts).
export default defineConfig({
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
  preview: { port: 1420, strictPort: true, host: "localhost" },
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
    ],
  },
});
