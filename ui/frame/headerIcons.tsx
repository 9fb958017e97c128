// Icons of the header's controls, drawn inline so they take the text colour.
import type { ReactNode } from "react";

function Icon({ children, filled = false }: { children: ReactNode; filled?: boolean }) {
  return (
    <svg
      viewBox="0 0 24 24"
      className="h-4 w-4 shrink-0"
      fill={filled ? "currentColor" : "none"}
      stroke={filled ? "none" : "currentColor"}
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

export function FilledHeartIcon() {
  return (
    <svg viewBox="0 0 24 24" className="h-5 w-5" fill="currentColor" aria-hidden="true">
      <path d="M12 21.35 10.55 20C5.4 15.36 2 12.28 2 8.5 2 5.42 4.42 3 7.5 3c1.74 0 3.41.81 4.5 2.09C13.09 3.81 14.76 3 16.5 3 19.58 3 22 5.42 22 8.5c0 3.78-3.4 6.86-8.55 11.54z" />
    </svg>
  );
}

/** Four equal squares. */
export function GridIcon() {
  return (
    <Icon>
      <rect x={3} y={3} width={7} height={7} rx={1} />
      <rect x={14} y={3} width={7} height={7} rx={1} />
      <rect x={3} y={14} width={7} height={7} rx={1} />
      <rect x={14} y={14} width={7} height={7} rx={1} />
    </Icon>
  );
}

/** One large square with a column of small ones. */
export function FocusIcon() {
  return (
    <Icon>
      <rect x={3} y={3} width={12} height={18} rx={1} />
      <rect x={18} y={3} width={3} height={5} rx={0.5} />
      <rect x={18} y={10} width={3} height={4} rx={0.5} />
      <rect x={18} y={16} width={3} height={5} rx={0.5} />
    </Icon>
  );
}

const BUBBLE = "M21 11.5a8.4 8.4 0 0 1-9 8.4 8.9 8.9 0 0 1-3.8-.9L3 21l1.9-5.7A8.4 8.4 0 0 1 12 3a8.4 8.4 0 0 1 9 8.5z";

export function ChatsIcon({ off }: { off: boolean }) {
  return (
    <Icon>
      <path d={BUBBLE} />
      {off && <line x1={3} y1={3} x2={21} y2={21} />}
    </Icon>
  );
}

export function KeyboardIcon() {
  return (
    <Icon>
      <rect x={2} y={6} width={20} height={12} rx={2} />
      <path d="M6 10h.01M10 10h.01M14 10h.01M18 10h.01M7 14h10" />
    </Icon>
  );
}
