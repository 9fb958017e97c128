// Where a held tile goes on an arrow key. The drag library's sortable helper
// nudges the box by size differences and scroll offsets; our cells are all the
// same size, so the rule is simply: land the box on the chosen slot's corner.
import { KeyboardCode, type KeyboardCoordinateGetter } from "@dnd-kit/core";

export interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

export type ArrowKey = "ArrowUp" | "ArrowDown" | "ArrowLeft" | "ArrowRight";

const ARROWS: readonly string[] = [KeyboardCode.Up, KeyboardCode.Down, KeyboardCode.Left, KeyboardCode.Right];

function isAhead(key: ArrowKey, box: Box, slot: Box): boolean {
  switch (key) {
    case "ArrowDown":
      return slot.top > box.top;
    case "ArrowUp":
      return slot.top < box.top;
    case "ArrowRight":
      return slot.left > box.left;
    case "ArrowLeft":
      return slot.left < box.left;
  }
}

function corners(b: Box): [number, number][] {
  return [
    [b.left, b.top],
    [b.left + b.width, b.top],
    [b.left, b.top + b.height],
    [b.left + b.width, b.top + b.height],
  ];
}

/** Mean distance between matching corners of two boxes. */
export function meanCornerDistance(a: Box, b: Box): number {
  const ca = corners(a);
  const cb = corners(b);
  return ca.reduce((sum, [x, y], i) => sum + Math.hypot(x - cb[i][0], y - cb[i][1]), 0) / 4;
}

/**
 * The slot an arrow key moves the held box to: the nearest slot strictly in that
 * direction by mean corner distance, or the runner-up when the nearest is the
 * current target (otherwise a box resting beside its target could never leave it).
 */
export function chooseKeyboardTarget<Id>(
  key: ArrowKey,
  box: Box,
  slots: ReadonlyArray<{ id: Id; rect: Box }>,
  currentTarget: Id | null,
): Id | null {
  const ranked = slots
    .filter((slot) => isAhead(key, box, slot.rect))
    .map((slot) => ({ id: slot.id, distance: meanCornerDistance(box, slot.rect) }))
    .sort((a, b) => a.distance - b.distance);
  if (ranked.length === 0) return null;
  if (ranked[0].id === currentTarget && ranked.length > 1) return ranked[1].id;
  return ranked[0].id;
}

export const gridKeyboardCoordinates: KeyboardCoordinateGetter = (event, { context }) => {
  if (!ARROWS.includes(event.code)) return undefined;
  // While a tile is held the arrows move it; they must not scroll the page.
  event.preventDefault();
  const { active, collisionRect, droppableRects, droppableContainers, over } = context;
  if (!active || !collisionRect) return undefined;
  const slots: { id: string | number; rect: Box }[] = [];
  for (const container of droppableContainers.getEnabled()) {
    const rect = droppableRects.get(container.id);
    if (rect) slots.push({ id: container.id, rect });
  }
  const target = chooseKeyboardTarget(event.code as ArrowKey, collisionRect, slots, over?.id ?? null);
  if (target === null) return undefined;
  const rect = droppableRects.get(target);
  return rect ? { x: rect.left, y: rect.top } : undefined;
};
