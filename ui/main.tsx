import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../assets/styles.css";
import { tokenStore } from "./shell/tokenStore";
import { loadClientId } from "./session/clientId";
import { AppRoot } from "./frame/AppRoot";
import { logPolicyViolations } from "./lib/policyViolations";

export { invokeCommand } from "./shell/bridge";

logPolicyViolations("Panelora");

// The session store reads tokens synchronously, and the restore it starts at once
// needs the client ID in effect, so both must be in place before the first render.
await Promise.all([tokenStore.load(), loadClientId()]);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
