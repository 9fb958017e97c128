// Where the emote picker opens: level with its input bar, above it where there is
// room, and inside the window. The picker is drawn over the wall (fixed), so these
// are window coordinates.

/** A fixed box's place, in the shape the view's style takes. */
export interface PickerPosition {
  position: "fixed";
  left: number;
  width: number;
  top?: number;
  bottom?: number;
  maxHeight: number;
}

/** The picker is never narrower than this, however narrow its chat column. */
export const MIN_WIDTH_PX = 288;
/** ...nor taller than this (16rem), and it keeps this far from the window's edges. */
export const MAX_HEIGHT_PX = 256;
const MARGIN_PX = 8;
/** Less room than this above the input bar, and the picker opens below it instead. */
const MIN_HEIGHT_ABOVE_PX = 160;

/** Where to draw the picker for an input bar at `rect` in a window of the given size. */
export function pickerPosition(rect: DOMRect, viewportWidth: number, viewportHeight: number): PickerPosition {
  const width = Math.min(Math.max(rect.width, MIN_WIDTH_PX), viewportWidth - 2 * MARGIN_PX);
  const left = Math.min(Math.max(rect.right - width, MARGIN_PX), viewportWidth - width - MARGIN_PX);
  const above = rect.top - MARGIN_PX - MARGIN_PX;
  if (above >= MIN_HEIGHT_ABOVE_PX || above >= viewportHeight - rect.bottom - 2 * MARGIN_PX) {
    return {
      position: "fixed",
      left,
      width,
      bottom: viewportHeight - rect.top + MARGIN_PX,
      maxHeight: Math.min(MAX_HEIGHT_PX, above),
    };
  }
  const below = viewportHeight - rect.bottom - 2 * MARGIN_PX;
  return { position: "fixed", left, width, top: rect.bottom + MARGIN_PX, maxHeight: Math.min(MAX_HEIGHT_PX, below) };
}
