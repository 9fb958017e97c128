// The laid-out size of an element, kept current with a ResizeObserver.
import { useEffect, useState, type RefObject } from "react";

export interface Size {
  width: number;
  height: number;
}

/** Null until the element has been measured (and always in engines that do not lay out). */
export function useElementSize(ref: RefObject<HTMLElement | null>): Size | null {
  const [size, setSize] = useState<Size | null>(null);
  useEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(([entry]) => {
      const box = entry.contentRect;
      // Whole pixels: sub-pixel jitter during a resize would redraw for nothing.
      const next = { width: Math.round(box.width), height: Math.round(box.height) };
      setSize((current) => (current && current.width === next.width && current.height === next.height ? current : next));
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return size;
}
