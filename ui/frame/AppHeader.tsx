// The bar across the top of the main screen. It owns no state: the sidebar
// toggle belongs to the main layout, the streams and the wall's view choices to
// the stream set, the user to the session store.
//
// On a narrow window the groups give way in order: the thumbnails collapse into a
// count, the search narrows, the view controls drop their words, the user's name
// narrows and then hides (the avatar stays), and below 56rem the heading's word
// goes (the heart button starts the row). The thresholds are container queries on
// the header. At the smallest window (800 px, a 48rem header) the controls that
// stay take about 41rem with a "+N" in place of the thumbnails; without the
// heading's word they would not fit in WebKit's wider fallback fonts.
import type { Ref } from "react";
import { ChatSettingsMenu } from "../chat/settings/ChatSettingsMenu";
import { ChannelSearchBox } from "../discovery/ChannelSearchBox";
import { NetworkIndicator } from "../network/NetworkIndicator";
import { useAuth } from "../session/AuthProvider";
import { useStreams } from "../wall/StreamProvider";
import { LogoutButton } from "./LogoutButton";
import { AppMenu } from "./AppMenu";
import { QuickSwitch } from "./QuickSwitch";
import { ChatsIcon, FilledHeartIcon, FocusIcon, GridIcon, KeyboardIcon } from "./headerIcons";

export interface AppHeaderProps {
  showFollowed: boolean;
  onToggleFollowed: () => void;
  /** Accepted for the main layout's sake; the header has no debug control. */
  showDebug: boolean;
  onToggleDebug: () => void;
  /** Opens the list of keyboard shortcuts. */
  onShowShortcuts?: () => void;
  /** Reaches the channel search's text field. */
  searchRef?: Ref<HTMLInputElement>;
}

const CONTROL = "flex items-center gap-1.5 px-2 py-1.5 text-sm transition-colors";
const IDLE = "text-secondary hover:bg-border-grey hover:text-white";
const PRESSED = "bg-accent text-white";

export function AppHeader({ showFollowed, onToggleFollowed, onShowShortcuts, searchRef }: AppHeaderProps) {
  const { user, logout } = useAuth();
  const { streams, activeStreamId, setActiveStream, arrangement, setArrangement, allChatsHidden, setAllChatsHidden } =
    useStreams();
  const chatsLabel = allChatsHidden ? "Show all chats" : "Hide all chats";

  return (
    <header className="@container flex shrink-0 items-center gap-4 border-b border-border-grey bg-panel px-4 py-3 @max-[60rem]:gap-3">
      <div className="flex shrink-0 items-center gap-4 @max-[60rem]:gap-3">
        <button
          type="button"
          title="Live Followed Channels"
          onClick={onToggleFollowed}
          aria-pressed={showFollowed}
          className={`rounded p-2 transition-colors ${
            showFollowed ? "bg-accent text-white" : "text-secondary hover:bg-border-grey hover:text-white"
          }`}
        >
          <FilledHeartIcon />
        </button>
        <h1 className="text-xl font-bold whitespace-nowrap text-white @max-[56rem]:sr-only">Panelora</h1>
        <ChannelSearchBox inputRef={searchRef} />
      </div>

      {streams.length > 0 ? (
        <QuickSwitch streams={streams} activeStreamId={activeStreamId} onActivate={setActiveStream} />
      ) : (
        <div className="flex-1" />
      )}

      <div className="flex shrink-0 items-center gap-3 @max-[60rem]:gap-2">
        <div className="flex items-center gap-1">
          <div role="group" aria-label="Arrangement" className="flex overflow-hidden rounded border border-border-grey">
            <button
              type="button"
              title="Grid"
              aria-pressed={arrangement === "grid"}
              onClick={() => setArrangement("grid")}
              className={`${CONTROL} ${arrangement === "grid" ? PRESSED : IDLE}`}
            >
              <GridIcon />
              <span className="@max-[72rem]:sr-only">Grid</span>
            </button>
            <button
              type="button"
              title="Focus"
              aria-pressed={arrangement === "focus"}
              onClick={() => setArrangement("focus")}
              className={`${CONTROL} ${arrangement === "focus" ? PRESSED : IDLE}`}
            >
              <FocusIcon />
              <span className="@max-[72rem]:sr-only">Focus</span>
            </button>
          </div>
          <button
            type="button"
            title={chatsLabel}
            aria-pressed={allChatsHidden}
            disabled={streams.length === 0}
            onClick={() => setAllChatsHidden(!allChatsHidden)}
            className={`${CONTROL} rounded ${IDLE} disabled:cursor-not-allowed disabled:opacity-50`}
          >
            <ChatsIcon off={allChatsHidden} />
            <span className="whitespace-nowrap @max-[88rem]:sr-only">{chatsLabel}</span>
          </button>
          {onShowShortcuts && (
            <button
              type="button"
              title="Keyboard shortcuts"
              aria-label="Keyboard shortcuts"
              onClick={onShowShortcuts}
              className={`${CONTROL} rounded ${IDLE}`}
            >
              <KeyboardIcon />
            </button>
          )}
        </div>
        <NetworkIndicator />
        <ChatSettingsMenu />
        {user && (
          <>
            <img
              src={user.profile_image_url}
              alt={user.display_name}
              title={user.display_name}
              className="h-8 w-8 shrink-0 rounded-full"
            />
            <span className="max-w-40 truncate text-sm text-white @max-[72rem]:max-w-24 @max-[64rem]:hidden">
              {user.display_name}
            </span>
          </>
        )}
        <LogoutButton onLogout={logout} />
        <AppMenu />
      </div>
    </header>
  );
}
