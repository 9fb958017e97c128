// A value that follows its input once the input has held still for a while: the
// wall changes how it draws its chats after a resize has ended, not at every step
// of a drag of the window's edge (the tiles' renditions wait the same way).
import { useEffect, useState } from "react";

/**
 * The first known value (not null) is taken at once; each later one once it has
 * stood for `delayMs`. Compared with Object.is: pass a string or a number, not a
 * fresh object per render.
 */
export function useSettled<T>(value: T | null, delayMs: number): T | null {
  const [settled, setSettled] = useState<T | null>(value);
  useEffect(() => {
    if (value === null || Object.is(settled, value)) return;
    const timer = setTimeout(() => setSettled(value), settled === null ? 0 : delayMs);
    return () => clearTimeout(timer);
  }, [settled, value, delayMs]);
  return settled ?? value;
}
