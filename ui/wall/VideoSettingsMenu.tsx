// A header button with a small popover: the wall's quality mode, for every tile at
// once and remembered (videoSettings.ts). A tile's own pin overrides it.
import { useEffect, useId, useRef, useState } from "react";
import { QUALITY_MODES, type QualityMode } from "./qualityPolicy";
import { setQualityMode, useVideoSettings } from "./videoSettings";

const MODE_HINTS: Readonly<Record<QualityMode, string>> = {
  fit: "Each player plays what its size needs; muted tiles at most 480p",
  source: "Every player plays the broadcaster's own stream",
};

function VideoIcon() {
  return (
    <svg viewBox="0 0 24 24" className="h-5 w-5" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
      <rect x="2" y="6" width="14" height="12" rx="2" />
      <path strokeLinecap="round" strokeLinejoin="round" d="m16 10 6-3v10l-6-3" />
    </svg>
  );
}

export function VideoSettingsMenu() {
  const { qualityMode } = useVideoSettings();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const panelId = useId();

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("pointerdown", onPointerDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [open]);

  return (
    <div ref={root} className="relative">
      <button
        type="button"
        title="Video settings"
        aria-label="Video settings"
        aria-expanded={open}
        aria-controls={panelId}
        onClick={() => setOpen((value) => !value)}
        className={`rounded p-2 transition-colors ${
          open ? "bg-accent text-white" : "text-secondary hover:bg-border-grey hover:text-white"
        }`}
      >
        <VideoIcon />
      </button>
      {open && (
        <div
          id={panelId}
          role="radiogroup"
          aria-label="Video quality"
          className="absolute top-full right-0 z-50 mt-2 w-64 rounded-lg border border-border-grey bg-panel p-2 shadow-xl"
        >
          <div className="px-1 pb-1 text-xs font-medium text-secondary">Video quality</div>
          {(Object.keys(QUALITY_MODES) as QualityMode[]).map((mode) => (
            <label
              key={mode}
              className="flex cursor-pointer items-start gap-2 rounded px-1 py-1.5 text-sm text-white hover:bg-border-grey"
            >
              <input
                type="radio"
                name={`${panelId}-mode`}
                checked={qualityMode === mode}
                onChange={() => setQualityMode(mode)}
                className="mt-0.5 h-4 w-4 accent-accent"
              />
              <span>
                {QUALITY_MODES[mode]}
                <span className="block text-xs text-secondary">{MODE_HINTS[mode]}</span>
              </span>
            </label>
          ))}
        </div>
      )}
    </div>
  );
}
