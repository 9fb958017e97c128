import { lazy, Suspense, useEffect } from "react";
import { useAuth } from "../session/AuthProvider";
import { LoginScreen } from "../session/LoginScreen";

// The signed-in screen (the wall, chat, the sidebar, drag and drop) is most of the
// page's code and nothing the login screen needs: it arrives as a chunk of its own,
// asked for at once when a session is restored and otherwise once the login screen
// is up and the page is idle, so it is in place by the time a sign-in completes.
const loadMainLayout = () => import("./MainLayout");
const MainLayout = lazy(() => loadMainLayout().then((module) => ({ default: module.MainLayout })));

/** The wall's frame while its code arrives: the header bar and an empty wall. */
function WallSkeleton() {
  return (
    <div className="flex h-screen flex-col bg-page" aria-busy="true">
      <div className="h-[57px] shrink-0 border-b border-border-grey bg-panel" />
      <div className="flex-1" />
    </div>
  );
}

/**
 * Exactly one screen: the login screen while signed out, the main layout once signed
 * in. A stored sign-in is checked while the login screen is on view, so a sign-in
 * can be started meanwhile; the wall's code is asked for at once then, so that it is
 * in place when the check succeeds.
 */
export function ScreenSwitch() {
  const { isAuthenticated, restoring } = useAuth();
  useEffect(() => {
    if (isAuthenticated) return;
    if (restoring) {
      void loadMainLayout();
      return;
    }
    const idle = window.requestIdleCallback ?? ((run: () => void) => window.setTimeout(run, 200));
    const cancel = window.cancelIdleCallback ?? window.clearTimeout;
    const handle = idle(() => void loadMainLayout());
    return () => cancel(handle);
  }, [isAuthenticated, restoring]);
  if (isAuthenticated) {
    return (
      <Suspense fallback={<WallSkeleton />}>
        <MainLayout />
      </Suspense>
    );
  }
  return <LoginScreen />;
}
