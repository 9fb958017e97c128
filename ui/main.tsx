import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../assets/styles.css";
import { tokenStore } from "./shell/tokenStore";
import { AppRoot } from "./frame/AppRoot";

export { invokeCommand } from "./shell/bridge";

// The session store reads tokens synchronously, so the snapshot must be in place
// before the first render.
await tokenStore.load();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
