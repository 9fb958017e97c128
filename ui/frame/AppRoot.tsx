import { useState } from "react";
import { resetEmoteCache } from "../chat/decorations/emoteCatalogue";
import { LaunchChannels } from "../launch/LaunchChannels";
import { AuthProvider } from "../session/AuthProvider";
import { SavedWall } from "../wall/saved/SavedWall";
import { StreamProvider, createStreamSetStore } from "../wall/StreamProvider";
import { ScreenSwitch } from "./ScreenSwitch";
import { TokenStoreNotice } from "./TokenStoreNotice";

/**
 * The page root. The stream set sits outside the screen switch, so signing out
 * and in again keeps the open streams for the rest of the page's life; the saved
 * wall brings them back at the next start. The emote catalogue is cached per
 * user, so it is forgotten whenever a session ends. Channels handed over from
 * outside wait until the account's wall is in place.
 */
export function AppRoot() {
  const [store] = useState(createStreamSetStore);
  const [wallReadyFor, setWallReadyFor] = useState<string | null>(null);
  return (
    <AuthProvider onSessionEnded={resetEmoteCache}>
      <StreamProvider store={store}>
        <SavedWall store={store} onRestored={setWallReadyFor} />
        <LaunchChannels store={store} wallReadyFor={wallReadyFor}>
          <ScreenSwitch />
        </LaunchChannels>
        <TokenStoreNotice />
      </StreamProvider>
    </AuthProvider>
  );
}
