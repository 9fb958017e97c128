// "Logout" asks before it signs out: one stray click beside the user's name would
// otherwise end the session, and a sign-in again takes a code and the browser.
import { useEffect, useRef, useState } from "react";

export function LogoutButton({ onLogout }: { onLogout: () => void }) {
  const [asking, setAsking] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const confirm = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!asking) return;
    confirm.current?.focus();
    const onPointerDown = (event: PointerEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setAsking(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") setAsking(false);
    };
    document.addEventListener("pointerdown", onPointerDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [asking]);

  return (
    <div ref={root} className="relative">
      <button
        type="button"
        onClick={() => setAsking((shown) => !shown)}
        aria-expanded={asking}
        className="rounded px-3 py-1.5 text-sm whitespace-nowrap text-soft transition-colors hover:bg-border-grey hover:text-white"
      >
        Logout
      </button>
      {asking && (
        <div
          role="alertdialog"
          aria-label="Sign out of Twitch?"
          className="absolute top-full right-0 z-50 mt-2 w-56 rounded-lg border border-border-grey bg-panel p-3 shadow-xl"
        >
          <p className="mb-3 text-sm text-white">Sign out of Twitch?</p>
          <p className="mb-3 text-xs text-secondary">Your wall stays; signing in again needs a code.</p>
          <div className="flex justify-end gap-2">
            <button
              type="button"
              onClick={() => setAsking(false)}
              className="rounded px-3 py-1 text-sm text-soft hover:bg-border-grey hover:text-white"
            >
              Cancel
            </button>
            <button
              ref={confirm}
              type="button"
              onClick={() => {
                setAsking(false);
                onLogout();
              }}
              className="rounded bg-accent px-3 py-1 text-sm font-medium text-white hover:bg-deep-purple focus-visible:ring-2 focus-visible:ring-ring-purple"
            >
              Sign out
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
