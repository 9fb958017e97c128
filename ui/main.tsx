import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../assets/styles.css";
import { tokenStore } from "./shell/tokenStore";
import { loadClientId } from "./session/clientId";
import { AppRoot } from "./frame/AppRoot";
import { logPolicyViolations } from "./lib/policyViolations";
import { markFirstPaint, markStep, markStepNextFrame } from "./lib/startupMarks";

export { invokeCommand } from "./shell/bridge";

logPolicyViolations("Panelora");

// Start-up steps, as marks the startup benchmark reads: this module running (the
// bundle served and parsed), the start screen's first paint (index.html draws it
// before any script runs), the keyring's answer (or the end of the wait for it), the
// app's first frame; the first tile of a restored wall is marked by the wall.
markStep("script");
markFirstPaint("start-screen");

// The start screen stays on view until the app's first render replaces it.
const root = createRoot(document.getElementById("root")!);

// The session store reads tokens synchronously, and the restore it starts at once
// needs the client ID in effect, so both must be in place before the app renders;
// the keyring only until its wait ends (tokenStore.ts), after which the login
// screen shows and a later answer can still bring the sign-in back.
const [keyringAnswered] = await Promise.all([tokenStore.load(), loadClientId()]);
markStep(keyringAnswered ? "keyring" : "keyring-wait-ended");

root.render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
markStepNextFrame("app");
