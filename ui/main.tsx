import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../assets/styles.css";
import { tokenStore } from "./shell/tokenStore";
import { loadClientId } from "./session/clientId";
import { AppRoot } from "./frame/AppRoot";
import { StartScreen } from "./frame/StartScreen";
import { logPolicyViolations } from "./lib/policyViolations";

export { invokeCommand } from "./shell/bridge";

logPolicyViolations("Panelora");

// Start-up steps, as marks the startup benchmark reads: this module running (the
// bundle served and parsed), the start screen's first frame, the keyring's answer,
// the app's first frame.
const mark = (step: string) => performance.mark(`panelora:${step}`);
const markNextFrame = (step: string) => requestAnimationFrame(() => mark(step));
mark("script");

// The first paint does not wait for the keyring: the start screen shows at once.
const root = createRoot(document.getElementById("root")!);
root.render(<StartScreen />);
markNextFrame("start-screen");

// The session store reads tokens synchronously, and the restore it starts at once
// needs the client ID in effect, so both must be in place before the app renders.
await Promise.all([tokenStore.load(), loadClientId()]);
mark("keyring");

root.render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
markNextFrame("app");
