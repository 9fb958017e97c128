// Where the end-to-end tests find the simulator and the page.
export const SIM_PORT = 17420;
export const SIM_URL = `http://127.0.0.1:${SIM_PORT}`;
export const PAGE_ORIGIN = "http://localhost:1420";

// Without the background-networking flags Chromium keeps trying to reach hosts this
// machine cannot reach.
export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--autoplay-policy=no-user-gesture-required",
];
