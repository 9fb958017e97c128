import { useState } from "react";
import { FollowedSidebar } from "../discovery/FollowedSidebar";
import { StreamGrid } from "../wall/StreamGrid";
import { AppHeader } from "./AppHeader";

/**
 * The signed-in screen: the header on top, the sidebar and the grid below. The
 * toggles live here, so every sign-in starts with the sidebar closed.
 */
export function MainLayout() {
  const [showFollowed, setShowFollowed] = useState(false);
  // Handed to the header, which shows nothing for it; there is no debug panel.
  const [showDebug, setShowDebug] = useState(false);
  return (
    <div className="flex h-screen flex-col bg-page" data-testid="main-layout">
      <AppHeader
        showFollowed={showFollowed}
        onToggleFollowed={() => setShowFollowed((open) => !open)}
        showDebug={showDebug}
        onToggleDebug={() => setShowDebug((on) => !on)}
      />
      <div className="flex min-h-0 flex-1 overflow-hidden">
        <FollowedSidebar isOpen={showFollowed} onClose={() => setShowFollowed(false)} />
        <div className="flex min-w-0 flex-1 flex-col">
          <StreamGrid />
        </div>
      </div>
    </div>
  );
}
