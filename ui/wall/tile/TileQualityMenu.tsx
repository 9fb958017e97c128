// A tile's quality button and its list: the wall's own choice (the header's mode) or
// one of the qualities the player offers, pinned for the channel. The list is the
// player's, so it shows only what the player said it can play.
import { useCallback, useEffect, useId, useRef, useState } from "react";
import type { QualityEntry } from "../../lib/playerProtocol";
import { AUTO_GROUP } from "../player/qualityPolicy";
import { useDismiss } from "./useDismiss";

export const WALL_CHOICE_LABEL = "Wall's choice";

/** The button's text: the group as the player's list names it, shortened to its lines ("720p60 (source)" stays). */
export function qualityLabel(group: string | null, offered: readonly QualityEntry[]): string {
  if (group === null) return "…";
  const entry = offered.find((q) => q.group === group);
  if (entry) return entry.name;
  return group === AUTO_GROUP ? "Auto" : group;
}

export interface TileQualityMenuProps {
  offered: readonly QualityEntry[];
  /** What the player plays now. */
  current: string | null;
  pinned: string | null;
  onPin: (group: string | null) => void;
}

/**
 * The list of choices: the wall's own, then what the player offers. Also drawn in
 * the tile's menu, where a narrow header folds the quality button away.
 */
export function QualityChoices({
  offered,
  pinned,
  onChoose,
}: {
  offered: readonly QualityEntry[];
  pinned: string | null;
  onChoose: (group: string | null) => void;
}) {
  const item = (key: string, label: string, selected: boolean, group: string | null) => (
    <button
      key={key}
      type="button"
      role="menuitemradio"
      aria-checked={selected}
      data-quality={group ?? ""}
      className={`flex w-full items-center gap-2 rounded px-2 py-1 text-left text-xs hover:bg-border-grey ${
        selected ? "text-white" : "text-soft"
      }`}
      onClick={() => onChoose(group)}
    >
      <span className="w-3 shrink-0">{selected ? "✓" : ""}</span>
      <span className="truncate">{label}</span>
    </button>
  );
  return (
    <>
      {item("wall", WALL_CHOICE_LABEL, pinned === null, null)}
      <div className="my-1 border-t border-border-grey" />
      {offered.length === 0 && <div className="px-2 py-1 text-xs text-faint">The player has not said yet</div>}
      {offered.map((q) => item(q.group, q.name, pinned === q.group, q.group))}
    </>
  );
}

/**
 * A switch to another rendition takes the player a few seconds (the next segments
 * come at the new size); until it plays what was picked, the button says so. Past
 * this, a player that never switches is left to say what it plays.
 */
export const SWITCH_FEEDBACK_MS = 15_000;

export function TileQualityMenu({ offered, current, pinned, onPin }: TileQualityMenuProps) {
  const [open, setOpen] = useState(false);
  const [picked, setPicked] = useState<string | null>(null);
  const switching = picked !== null && picked !== current ? picked : null;
  useEffect(() => {
    if (picked === null) return;
    const timer = setTimeout(() => setPicked(null), SWITCH_FEEDBACK_MS);
    return () => clearTimeout(timer);
  }, [picked]);
  const root = useRef<HTMLDivElement>(null);
  const listId = useId();

  const close = useCallback(() => setOpen(false), []);
  useDismiss(open, root, close);

  const choose = (group: string | null) => {
    onPin(group);
    setOpen(false);
    setPicked(group !== null && group !== current ? group : null);
  };

  return (
    <div ref={root} className="relative shrink-0" onClick={(event) => event.stopPropagation()}>
      <button
        type="button"
        title={
          switching !== null
            ? `Switching to ${qualityLabel(switching, offered)}…`
            : pinned === null
              ? "Quality (the wall's choice)"
              : "Quality (pinned for this channel)"
        }
        aria-label="Quality"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={listId}
        data-testid="quality-button"
        data-current={current ?? ""}
        data-switching={switching ?? undefined}
        className={`rounded px-1.5 py-0.5 font-mono text-[11px] transition-colors hover:bg-border-grey hover:text-white ${
          pinned === null ? "text-secondary" : "text-light-purple"
        } ${switching !== null ? "animate-pulse" : ""}`}
        onClick={() => setOpen((value) => !value)}
      >
        {switching !== null ? `→ ${qualityLabel(switching, offered)}` : qualityLabel(current, offered)}
        {pinned !== null && " •"}
      </button>
      {open && (
        <div
          id={listId}
          role="menu"
          aria-label="Quality"
          className="absolute top-full right-0 z-50 mt-1 w-44 rounded-lg border border-border-grey bg-panel p-1 shadow-xl"
          data-testid="quality-menu"
        >
          <QualityChoices offered={offered} pinned={pinned} onChoose={choose} />
        </div>
      )}
    </div>
  );
}
