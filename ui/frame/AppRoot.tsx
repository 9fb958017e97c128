import { useState } from "react";
import { resetEmoteCache } from "../chat/emoteCatalogue";
import { AuthProvider } from "../session/AuthProvider";
import { SavedWall } from "../wall/SavedWall";
import { StreamProvider, createStreamSetStore } from "../wall/StreamProvider";
import { ScreenSwitch } from "./ScreenSwitch";
import { TokenStoreNotice } from "./TokenStoreNotice";

/**
 * The page root. The stream set sits outside the screen switch, so signing out
 * and in again keeps the open streams for the rest of the page's life; the saved
 * wall brings them back at the next start. The emote catalogue is cached per
 * user, so it is forgotten whenever a session ends.
 */
export function AppRoot() {
  const [store] = useState(createStreamSetStore);
  return (
    <AuthProvider onSessionEnded={resetEmoteCache}>
      <StreamProvider store={store}>
        <SavedWall store={store} />
        <ScreenSwitch />
        <TokenStoreNotice />
      </StreamProvider>
    </AuthProvider>
  );
}
