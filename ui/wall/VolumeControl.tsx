// The audible tile's volume slider. On a wide tile it sits in the header; on a
// narrow one it folds behind its speaker button and opens below it on hover, focus
// or a click, so the header's other controls keep their room.
import { useState, type FocusEvent, type MouseEvent } from "react";
import { SpeakerIcon } from "./icons";

/** Until the user moves the slider for a channel, its player plays at this volume. */
export const DEFAULT_VOLUME = 0.5;

export interface VolumeControlProps {
  /** 0 to 1. */
  volume: number;
  onChange: (volume: number) => void;
}

const stop = (event: MouseEvent) => event.stopPropagation();

export function VolumeControl({ volume, onChange }: VolumeControlProps) {
  const [open, setOpen] = useState(false);
  const percent = Math.round(volume * 100);
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setOpen(false);
  };
  return (
    // Clicks here adjust the sound; they do not activate the tile (it is the active one anyway).
    <div className="group/volume relative flex items-center" onClick={stop} onBlur={onBlur} data-testid="volume-control">
      <button
        type="button"
        title={`Volume ${percent}%`}
        aria-label="Show volume"
        aria-expanded={open}
        onClick={() => setOpen((shown) => !shown)}
        className="rounded p-1 text-secondary transition-colors hover:bg-border-grey hover:text-white"
      >
        <SpeakerIcon size={14} />
      </button>
      <div
        className={`${open ? "flex" : "hidden"} items-center group-hover/volume:flex group-focus-within/volume:flex @min-[28rem]:flex @max-[28rem]:absolute @max-[28rem]:top-full @max-[28rem]:right-0 @max-[28rem]:z-20 @max-[28rem]:rounded @max-[28rem]:border @max-[28rem]:border-border-grey @max-[28rem]:bg-panel @max-[28rem]:p-2 @max-[28rem]:shadow-lg`}
      >
        <input
          type="range"
          min={0}
          max={100}
          step={1}
          value={percent}
          onChange={(event) => onChange(Number(event.target.value) / 100)}
          aria-label="Volume"
          title={`Volume ${percent}%`}
          className="h-1 w-20 cursor-pointer accent-accent"
        />
      </div>
    </div>
  );
}
