import { defineConfig } from "@playwright/test";
import { CHROMIUM_ARGS, PAGE_ORIGIN, SIM_PORT, SIM_URL } from "./tests/e2e/env";

// One simulator and one page server are shared by every test, and the simulator is
// reset before each test, so the tests run one at a time.
export default defineConfig({
  testDir: "tests/e2e",
  testMatch: "**/*.e2e.ts",
  workers: 1,
  fullyParallel: false,
  retries: 0,
  timeout: 60_000,
  expect: { timeout: 10_000 },
  reporter: process.env.CI ? [["list"]] : [["list"]],
  outputDir: "build/e2e-results",
  use: {
    baseURL: PAGE_ORIGIN,
    browserName: "chromium",
    viewport: { width: 1400, height: 900 },
    launchOptions: { executablePath: "/usr/bin/chromium", args: CHROMIUM_ARGS },
    trace: "off",
    screenshot: "only-on-failure",
  },
  webServer: [
    {
      command: `npm run --silent sim -- --port ${SIM_PORT} --host 127.0.0.1 --players video`,
      url: `${SIM_URL}/control/world`,
      reuseExistingServer: !process.env.CI,
      timeout: 60_000,
    },
    {
      command: "bash scripts/serve-sim-page.sh",
      url: PAGE_ORIGIN,
      reuseExistingServer: !process.env.CI,
      timeout: 180_000,
    },
  ],
});
