// The player host: one document per tile, served from its own origin, that loads
// Twitch's embed script and runs one player for the app page that frames it. The app
// page itself never runs Twitch's code; this document has no bridge and no relay,
// and its Content-Security-Policy lets only the app's origin frame it.
import "./host.css";
import { logPolicyViolations } from "../lib/policyViolations";
import { APP_ORIGIN } from "../lib/settings";
import { loadEmbedScript } from "./embedScript";
import { HostRelay } from "./hostRelay";
import { createPlayer, takeHostProof } from "./playerSetup";

logPolicyViolations("Player host");

const proof = takeHostProof(document);
// Opened on its own, or without a proof, there is nobody to play for.
if (window.parent !== window && proof !== null) {
  // The embed script is loaded only once the page has checked the proof and named
  // the channel.
  const relay: HostRelay = new HostRelay(window.parent, APP_ORIGIN, proof, (channel) => {
    loadEmbedScript().then(
      () => {
        const Player = window.Twitch?.Player;
        if (!Player) return relay.report("unavailable");
        relay.attach(createPlayer(Player, channel, document.body), Player);
      },
      () => relay.report("unavailable"),
    );
  });
  window.addEventListener("message", (event) => relay.receive(event));
}
