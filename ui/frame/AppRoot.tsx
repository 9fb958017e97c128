import { useState } from "react";
import { AuthProvider } from "../session/AuthProvider";
import { SavedWall } from "../wall/SavedWall";
import { StreamProvider, createStreamSetStore } from "../wall/StreamProvider";
import { ScreenSwitch } from "./ScreenSwitch";

/**
 * The page root. The stream set sits outside the screen switch, so signing out
 * and in again keeps the open streams for the rest of the page's life; the saved
 * wall brings them back at the next start.
 */
export function AppRoot() {
  const [store] = useState(createStreamSetStore);
  return (
    <AuthProvider>
      <StreamProvider store={store}>
        <SavedWall store={store} />
        <ScreenSwitch />
      </StreamProvider>
    </AuthProvider>
  );
}
