import { AuthProvider } from "../session/AuthProvider";
import { StreamProvider } from "../wall/StreamProvider";
import { ScreenSwitch } from "./ScreenSwitch";

/**
 * The page root. The stream set sits outside the screen switch, so signing out
 * and in again keeps the open streams for the rest of the page's life.
 */
export function AppRoot() {
  return (
    <AuthProvider>
      <StreamProvider>
        <ScreenSwitch />
      </StreamProvider>
    </AuthProvider>
  );
}
