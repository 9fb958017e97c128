// The grid item around one tile: both a draggable item and a drop target.
import { useSortable } from "@dnd-kit/sortable";
import type { CSSProperties } from "react";
import { useStreams, type StreamEntry } from "../StreamProvider";
import { StreamTile, type TileRole } from "../tile/StreamTile";

/** A cell of the focus arrangement, in CSS grid lines; none in the plain grid. */
export interface FocusCell {
  column: number;
  row: number;
  rowSpan: number;
}

/** How long tiles take to glide to a previewed or final slot. */
export const TILE_SHIFT_TRANSITION = { duration: 200, easing: "ease" };

export function SortableTile({
  stream,
  role = "grid",
  cell,
  chatAway = false,
  mark,
}: {
  stream: StreamEntry;
  role?: TileRole;
  cell?: FocusCell;
  chatAway?: boolean;
  mark?: string;
}) {
  const { getStreamOrder } = useStreams();
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({
    id: stream.id,
    transition: TILE_SHIFT_TRANSITION,
    // Tiles of different sizes do not swap sensibly: the focus arrangement has no dragging.
    disabled: role !== "grid",
  });
  const style: CSSProperties = {
    // Grid position is visual only; document order stays the order of addition,
    // so moving a tile, or changing the arrangement, never re-mounts its player or chat.
    order: getStreamOrder(stream.id),
    gridColumn: cell ? String(cell.column) : undefined,
    gridRow: cell ? `${cell.row} / span ${cell.rowSpan}` : undefined,
    transform: transform
      ? `translate3d(${Math.round(transform.x)}px, ${Math.round(transform.y)}px, 0) scaleX(${transform.scaleX}) scaleY(${transform.scaleY})`
      : undefined,
    transition,
    opacity: isDragging ? 0.5 : undefined,
  };
  return (
    <div ref={setNodeRef} style={style} className="min-h-0 min-w-0" data-stream-id={stream.id}>
      <StreamTile
        stream={stream}
        role={role}
        chatAway={chatAway}
        mark={mark}
        dragHandleProps={{ ...attributes, ...listeners, ref: setActivatorNodeRef }}
      />
    </div>
  );
}
