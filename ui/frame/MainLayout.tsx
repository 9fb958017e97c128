import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { FollowedSidebar } from "../discovery/FollowedSidebar";
import { useGoLive } from "../discovery/useGoLive";
import { StreamGrid } from "../wall/layout/StreamGrid";
import { useStreams } from "../wall/StreamProvider";
import { AppHeader } from "./AppHeader";
import { KeyboardShortcuts } from "./KeyboardShortcuts";
import { DEFAULT_VOLUME } from "../wall/tile/VolumeControl";
import { RELOAD_PLAYER_EVENT } from "../wall/tile/StreamTile";
import { wallKeyAction } from "./wallKeys";

/** Carries out the wall's keyboard shortcuts while the main layout is shown. */
function useWallKeys(searchRef: RefObject<HTMLInputElement | null>, enabled: boolean) {
  const streams = useStreams();
  // The listener is installed once; it reads the wall as it is at the key press.
  const current = useRef(streams);
  current.current = streams;
  // What M gives back, per channel: the volume it had before M silenced it.
  const beforeMute = useRef(new Map<string, number>());

  useEffect(() => {
    if (!enabled) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      const action = wallKeyAction(event);
      if (!action) return;
      const wall = current.current;
      switch (action.kind) {
        case "activate": {
          const id = wall.gridOrder[action.position];
          if (id === undefined) return;
          wall.setActiveStream(id);
          // With a tile filling the window, the chosen one takes its place.
          if (wall.fullTileId !== null) wall.setFullTile(id);
          break;
        }
        case "toggleFull":
          if (event.repeat) return;
          if (wall.fullTileId !== null) wall.setFullTile(null);
          else if (wall.activeStreamId !== null) wall.setFullTile(wall.activeStreamId);
          else return;
          break;
        case "exitFull":
          if (wall.fullTileId === null) return;
          wall.setFullTile(null);
          break;
        case "toggleChats":
          if (event.repeat || wall.streams.length === 0) return;
          wall.setAllChatsHidden(!wall.allChatsHidden);
          break;
        case "toggleArrangement":
          if (event.repeat) return;
          wall.setArrangement(wall.arrangement === "grid" ? "focus" : "grid");
          break;
        case "focusSearch": {
          const field = searchRef.current;
          if (!field || field.disabled) return;
          field.focus();
          break;
        }
        case "toggleMute":
        case "volume": {
          const active = wall.streams.find((entry) => entry.id === wall.activeStreamId);
          if (!active) return;
          const channelId = active.channel.id;
          const volume = wall.volumes.get(channelId) ?? DEFAULT_VOLUME;
          if (action.kind === "volume") {
            wall.setVolume(channelId, Math.min(100, Math.max(0, Math.round((volume + action.delta) * 100))) / 100);
          } else if (volume > 0) {
            beforeMute.current.set(channelId, volume);
            wall.setVolume(channelId, 0);
          } else {
            wall.setVolume(channelId, beforeMute.current.get(channelId) ?? DEFAULT_VOLUME);
          }
          break;
        }
        case "closeTile":
          if (event.repeat || wall.activeStreamId === null) return;
          wall.removeStream(wall.activeStreamId);
          break;
        case "reloadPlayer":
          if (event.repeat || wall.activeStreamId === null) return;
          window.dispatchEvent(new CustomEvent(RELOAD_PLAYER_EVENT, { detail: wall.activeStreamId }));
          break;
        case "moveSound": {
          const at = wall.activeStreamId === null ? -1 : wall.gridOrder.indexOf(wall.activeStreamId);
          const count = wall.gridOrder.length;
          if (count === 0) return;
          const next = wall.gridOrder[(at + action.by + count) % count];
          wall.setActiveStream(next);
          if (wall.fullTileId !== null) wall.setFullTile(next);
          break;
        }
      }
      // Handled: "/" must not be typed into the field it just focused, F must not scroll.
      event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [enabled, searchRef]);
}

/**
 * The signed-in screen: the header on top, the sidebar and the grid below. The
 * toggles live here, so every sign-in starts with the sidebar closed.
 */
export function MainLayout() {
  const [showFollowed, setShowFollowed] = useState(false);
  // Handed to the header, which shows nothing for it; there is no debug panel.
  const [showDebug, setShowDebug] = useState(false);
  const [showShortcuts, setShowShortcuts] = useState(false);
  const searchRef = useRef<HTMLInputElement>(null);
  const closeShortcuts = useCallback(() => setShowShortcuts(false), []);
  useWallKeys(searchRef, !showShortcuts);
  useGoLive();

  return (
    <div className="flex h-screen flex-col bg-page" data-testid="main-layout">
      <AppHeader
        showFollowed={showFollowed}
        onToggleFollowed={() => setShowFollowed((open) => !open)}
        showDebug={showDebug}
        onToggleDebug={() => setShowDebug((on) => !on)}
        onShowShortcuts={() => setShowShortcuts(true)}
        searchRef={searchRef}
      />
      <div className="flex min-h-0 flex-1 overflow-hidden">
        <FollowedSidebar isOpen={showFollowed} onClose={() => setShowFollowed(false)} />
        <div className="flex min-w-0 flex-1 flex-col">
          <StreamGrid />
        </div>
      </div>
      {showShortcuts && <KeyboardShortcuts onClose={closeShortcuts} />}
    </div>
  );
}
