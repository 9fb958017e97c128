// The player host: one document per tile, served from its own origin, that loads
// Twitch's embed script and runs one player for the app page that frames it. The app
// page itself never runs Twitch's code; this document has no bridge and no relay,
// and its Content-Security-Policy lets only the app's origin frame it.
import "./host.css";
import { logPolicyViolations } from "../lib/policyViolations";
import { APP_ORIGIN } from "../lib/settings";
import { loadEmbedScript } from "./embedScript";
import { HostRelay } from "./hostRelay";
import { channelFromSearch, createPlayer } from "./playerSetup";

logPolicyViolations("Player host");

const channel = channelFromSearch(location.search);
// Opened on its own, or without a channel, there is nobody to play for.
if (window.parent !== window && channel !== null) {
  const relay = new HostRelay(window.parent, APP_ORIGIN);
  window.addEventListener("message", (event) => relay.receive(event));
  loadEmbedScript().then(
    () => {
      const Player = window.Twitch?.Player;
      if (!Player) return relay.report("unavailable");
      relay.attach(createPlayer(Player, channel, document.body), Player);
    },
    () => relay.report("unavailable"),
  );
}
