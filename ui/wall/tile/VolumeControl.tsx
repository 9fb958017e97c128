// The heard tile's volume. On a wide tile the slider sits in the header; on a narrow
// one it folds behind its speaker button and opens below it on hover, focus or a
// click. Pointer, wheel and keys all work on it: the wheel and the arrow keys step by
// VOLUME_STEP, Page Up and Down by a quarter, Home and End to silence and full.
import { useState, type FocusEvent, type KeyboardEvent, type MouseEvent, type WheelEvent } from "react";
import { MutedSpeakerIcon, QuietSpeakerIcon, SpeakerIcon } from "../icons";

/** Until the user moves the slider for a channel, its player plays at this volume. */
export const DEFAULT_VOLUME = 0.5;

/** One notch of the wheel, or one arrow key: fine enough, and a dozen turns from silence to full. */
export const VOLUME_STEP = 0.05;

export interface VolumeControlProps {
  /** 0 to 1. */
  volume: number;
  onChange: (volume: number) => void;
  /** The header is short of room: the slider opens from the button. */
  folded: boolean;
}

const stop = (event: MouseEvent) => event.stopPropagation();

/** A volume held to 0..1 on whole percent, so steps add up without drift. */
export function clampVolume(volume: number): number {
  return Math.min(100, Math.max(0, Math.round(volume * 100))) / 100;
}

/** The volume after a key, or null for a key that is not the control's. */
export function volumeAfterKey(volume: number, key: string): number | null {
  switch (key) {
    case "ArrowUp":
    case "ArrowRight":
      return clampVolume(volume + VOLUME_STEP);
    case "ArrowDown":
    case "ArrowLeft":
      return clampVolume(volume - VOLUME_STEP);
    case "PageUp":
      return clampVolume(volume + 0.25);
    case "PageDown":
      return clampVolume(volume - 0.25);
    case "Home":
      return 0;
    case "End":
      return 1;
    default:
      return null;
  }
}

/** The volume after a wheel turn: up (a negative deltaY) is louder, one step a notch whatever the device's units. */
export function volumeAfterWheel(volume: number, deltaY: number): number {
  if (deltaY === 0) return volume;
  return clampVolume(volume + (deltaY < 0 ? VOLUME_STEP : -VOLUME_STEP));
}

export function VolumeIcon({ volume, size }: { volume: number; size: number }) {
  if (volume <= 0) return <MutedSpeakerIcon size={size} />;
  if (volume < 0.5) return <QuietSpeakerIcon size={size} />;
  return <SpeakerIcon size={size} />;
}

export function VolumeControl({ volume, onChange, folded }: VolumeControlProps) {
  const [open, setOpen] = useState(false);
  const percent = Math.round(volume * 100);
  const label = `Volume ${percent}%`;
  const onBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setOpen(false);
  };
  const onWheel = (event: WheelEvent) => {
    onChange(volumeAfterWheel(volume, event.deltaY));
  };
  // The slider has its own keys; the button takes the same ones, so the volume moves
  // with the keyboard whether or not the slider is open.
  const onButtonKey = (event: KeyboardEvent) => {
    const next = volumeAfterKey(volume, event.key);
    if (next === null) return;
    event.preventDefault();
    event.stopPropagation();
    onChange(next);
  };
  return (
    // Clicks here adjust the sound; they do not activate the tile (it is the active one anyway).
    <div
      // Under a 12rem tile (the container the tile sets) the name takes its room.
      className="group/volume relative flex items-center @max-[12rem]:hidden"
      onClick={stop}
      onBlur={onBlur}
      onWheel={onWheel}
      data-testid="volume-control"
      data-folded={folded ? "true" : "false"}
    >
      <button
        type="button"
        title={label}
        aria-label={label}
        aria-expanded={folded ? open : undefined}
        onClick={() => setOpen((shown) => !shown)}
        onKeyDown={onButtonKey}
        className="rounded p-1 text-secondary transition-colors hover:bg-border-grey hover:text-white"
      >
        <VolumeIcon volume={volume} size={14} />
      </button>
      <div
        className={
          folded
            ? `${open ? "flex" : "hidden"} absolute top-full right-0 z-20 items-center gap-2 rounded border border-border-grey bg-panel p-2 shadow-lg group-focus-within/volume:flex group-hover/volume:flex`
            : "flex items-center gap-1.5"
        }
      >
        <input
          type="range"
          min={0}
          max={100}
          step={1}
          value={percent}
          onChange={(event) => onChange(Number(event.target.value) / 100)}
          onKeyDown={(event) => event.stopPropagation()}
          aria-label="Volume"
          aria-valuetext={`${percent}%`}
          title={label}
          className="h-1.5 w-24 cursor-pointer accent-accent"
        />
        <span className="w-8 text-right font-mono text-[10px] text-secondary tabular-nums" aria-hidden="true">
          {percent}%
        </span>
      </div>
    </div>
  );
}
