// The bar across the top of the main screen. It owns no state: the sidebar
// toggle belongs to the main layout, the streams to the stream set, the user to
// the session store.
import { ChatSettingsMenu } from "../chat/ChatSettingsMenu";
import { ChannelSearchBox } from "../discovery/ChannelSearchBox";
import { NetworkIndicator } from "../network/NetworkIndicator";
import { useAuth } from "../session/AuthProvider";
import { useStreams } from "../wall/StreamProvider";

export interface AppHeaderProps {
  showFollowed: boolean;
  onToggleFollowed: () => void;
  /** Accepted for the main layout's sake; the header has no debug control. */
  showDebug: boolean;
  onToggleDebug: () => void;
}

function FilledHeartIcon() {
  return (
    <svg viewBox="0 0 24 24" className="h-5 w-5" fill="currentColor" aria-hidden="true">
      <path d="M12 21.35 10.55 20C5.4 15.36 2 12.28 2 8.5 2 5.42 4.42 3 7.5 3c1.74 0 3.41.81 4.5 2.09C13.09 3.81 14.76 3 16.5 3 19.58 3 22 5.42 22 8.5c0 3.78-3.4 6.86-8.55 11.54z" />
    </svg>
  );
}

export function AppHeader({ showFollowed, onToggleFollowed }: AppHeaderProps) {
  const { user, logout } = useAuth();
  const { streams, activeStreamId, setActiveStream } = useStreams();

  return (
    <header className="flex shrink-0 items-center justify-between border-b border-border-grey bg-panel px-4 py-3">
      <div className="flex items-center gap-4">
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
        <h1 className="text-xl font-bold text-white">Panelora</h1>
        <ChannelSearchBox />
      </div>

      {streams.length > 0 && (
        // Order of addition, not grid order: a swap on the wall does not reshuffle these.
        <div className="flex items-center gap-1.5" data-testid="quick-switch">
          {streams.map((entry) => {
            const active = entry.id === activeStreamId;
            return (
              <button
                key={entry.id}
                type="button"
                title={entry.channel.display_name}
                onClick={() => setActiveStream(entry.id)}
                data-active={active ? "true" : "false"}
                className={`h-8 w-8 overflow-hidden rounded transition-all ${
                  active ? "ring-2 ring-ring-purple ring-offset-1 ring-offset-panel" : "opacity-60 hover:opacity-100"
                }`}
              >
                <img
                  src={entry.channel.thumbnail_url}
                  alt={entry.channel.display_name}
                  className="h-full w-full object-cover"
                />
              </button>
            );
          })}
        </div>
      )}

      <div className="flex items-center gap-3">
        <NetworkIndicator />
        <ChatSettingsMenu />
        {user && (
          <>
            <img src={user.profile_image_url} alt={user.display_name} className="h-8 w-8 rounded-full" />
            <span className="text-sm text-white">{user.display_name}</span>
          </>
        )}
        <button
          type="button"
          onClick={logout}
          className="rounded px-3 py-1.5 text-sm text-soft transition-colors hover:bg-border-grey hover:text-white"
        >
          Logout
        </button>
      </div>
    </header>
  );
}
