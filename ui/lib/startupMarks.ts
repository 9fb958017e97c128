// Start-up steps as performance marks ("panelora:<step>"), which the startup
// benchmark reads back from the page (bench/startup/painted.js). A mark costs a few
// microseconds and nothing reads it in a user's run.

export function markStep(step: string): void {
  performance.mark(`panelora:${step}`);
}

/** Marks `step` when the next frame is drawn: the moment what was just rendered shows. */
export function markStepNextFrame(step: string): void {
  requestAnimationFrame(() => markStep(step));
}

const markedOnce = new Set<string>();

/** `markStepNextFrame`, the first time only: a step of start-up happens once per page. */
export function markFirstTime(step: string): void {
  if (markedOnce.has(step)) return;
  markedOnce.add(step);
  markStepNextFrame(step);
}

/**
 * Marks `step` at the page's first contentful paint, which may have come before this
 * runs (the entry page paints the start screen from its own HTML). Engines without
 * paint timing mark nothing.
 */
export function markFirstPaint(step: string): void {
  const mark = (entries: PerformanceEntryList) => {
    const paint = entries.find((entry) => entry.name === "first-contentful-paint");
    if (paint) performance.mark(`panelora:${step}`, { startTime: paint.startTime });
    return paint !== undefined;
  };
  if (mark(performance.getEntriesByType("paint"))) return;
  if (!PerformanceObserver.supportedEntryTypes?.includes("paint")) return;
  const observer = new PerformanceObserver((list) => {
    if (mark(list.getEntries())) observer.disconnect();
  });
  observer.observe({ type: "paint" });
}
