// The tile's menu. Where the header is too narrow for the quality and Stats buttons,
// or at last for the chat and full-tile buttons (tileHeaderPlan.ts), the menu
// carries them instead.
import { useCallback, useId, useRef, useState, type ReactNode } from "react";
import type { QualityEntry } from "../../lib/playerProtocol";
import { QualityChoices } from "./TileQualityMenu";
import { useDismiss } from "./useDismiss";

export interface TileMenuProps {
  offered: readonly QualityEntry[];
  pinned: string | null;
  onPin: (group: string | null) => void;
  statsShown: boolean;
  onToggleStats: () => void;
  /** The quality and Stats buttons are not in the header: the menu has them. */
  videoFolded: boolean;
  /** Items that hold at every width (the sound's, the player's), drawn first. */
  children?: ReactNode;
}

function MoreIcon() {
  return (
    <svg viewBox="0 0 24 24" width={14} height={14} fill="currentColor" aria-hidden="true">
      <circle cx={5} cy={12} r={2} />
      <circle cx={12} cy={12} r={2} />
      <circle cx={19} cy={12} r={2} />
    </svg>
  );
}

export function TileMenu({ offered, pinned, onPin, statsShown, onToggleStats, videoFolded, children }: TileMenuProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const menuId = useId();
  const close = useCallback(() => setOpen(false), []);
  useDismiss(open, root, close);

  return (
    <div ref={root} className="relative shrink-0" onClick={(event) => event.stopPropagation()} data-testid="tile-menu">
      <button
        type="button"
        title="Tile menu"
        aria-label="Tile menu"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={menuId}
        className="rounded p-1 text-secondary transition-colors hover:bg-border-grey hover:text-white"
        onClick={() => setOpen((shown) => !shown)}
      >
        <MoreIcon />
      </button>
      {open && (
        <div
          id={menuId}
          role="menu"
          aria-label="Tile menu"
          className="absolute top-full right-0 z-50 mt-1 max-h-[70vh] w-48 overflow-y-auto rounded-lg border border-border-grey bg-panel p-1 shadow-xl"
        >
          {children && <div onClick={close}>{children}</div>}
          {videoFolded && (
            <div>
              {children && <div className="my-1 border-t border-border-grey" />}
              <button
                type="button"
                role="menuitemcheckbox"
                aria-checked={statsShown}
                className="flex w-full items-center gap-2 rounded px-2 py-1 text-left text-xs text-soft hover:bg-border-grey hover:text-white"
                onClick={() => {
                  onToggleStats();
                  close();
                }}
              >
                <span className="w-3 shrink-0">{statsShown ? "✓" : ""}</span>
                Stats
              </button>
              <div className="my-1 border-t border-border-grey" />
              <div className="px-2 pb-1 text-[10px] font-medium tracking-wide text-faint uppercase">Quality</div>
              <QualityChoices
                offered={offered}
                pinned={pinned}
                onChoose={(group) => {
                  onPin(group);
                  close();
                }}
              />
            </div>
          )}
        </div>
      )}
    </div>
  );
}
