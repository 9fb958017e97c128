// The wall: the open streams in the grid of the current layout, rearranged by
// dragging a tile's handle onto another tile.
import {
  DndContext,
  DragOverlay,
  KeyboardSensor,
  PointerSensor,
  closestCenter,
  useSensor,
  useSensors,
  type DragEndEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import { SortableContext, rectSortingStrategy } from "@dnd-kit/sortable";
import { useMemo, useRef, useState } from "react";
import { useElementSize } from "../lib/useElementSize";
import { EmptySlot } from "./EmptySlot";
import { SortableTile, type FocusCell } from "./SortableTile";
import { LAYOUT_PRESETS, useStreams, type StreamEntry } from "./StreamProvider";
import { focusGrid, stripCell } from "./focusLayout";
import { gridKeyboardCoordinates } from "./keyboardMove";
import { NORMAL_SPACING_PX, gridShape } from "./wallFit";

/**
 * A press that moves this far or less is a click, not a drag. The drag library
 * starts strictly beyond the distance, which is the rule we want.
 */
export const DRAG_START_DISTANCE_PX = 8;

/** The overlay's glide to the final slot after a drop or a cancel. */
const DROP_ANIMATION = { duration: 250, easing: "ease" };

export function StreamGrid() {
  const { layout, streams, swapStreams, getStreamOrder, arrangement, activeStreamId } = useStreams();
  const [dragged, setDragged] = useState<StreamEntry | null>(null);
  const preset = LAYOUT_PRESETS[layout];
  const gridRef = useRef<HTMLDivElement>(null);
  // The content box; the grid's padding is added back for the rules, which count it.
  const box = useElementSize(gridRef);
  const shape = box
    ? gridShape(preset.columns, preset.rows, {
        width: box.width + 2 * NORMAL_SPACING_PX,
        height: box.height + 2 * NORMAL_SPACING_PX,
      })
    : preset;

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: DRAG_START_DISTANCE_PX } }),
    useSensor(KeyboardSensor, { coordinateGetter: gridKeyboardCoordinates }),
  );

  // The drag library sees the items in grid order; ties keep order of addition.
  const sortedIds = useMemo(
    () =>
      streams
        .map((entry, index) => ({ id: entry.id, index, order: getStreamOrder(entry.id) }))
        .sort((a, b) => a.order - b.order || a.index - b.index)
        .map((item) => item.id),
    [streams, getStreamOrder],
  );

  const onDragStart = ({ active }: DragStartEvent) => {
    setDragged(streams.find((entry) => entry.id === active.id) ?? null);
  };
  const onDragEnd = ({ active, over }: DragEndEvent) => {
    setDragged(null);
    if (over && over.id !== active.id) swapStreams(String(active.id), String(over.id));
  };

  const focus = arrangement === "focus" && streams.length > 0;
  const free = focus ? 0 : Math.max(0, preset.maxStreams - streams.length);

  // In focus the active stream is the large tile and the others follow in grid order.
  const focusLayout = focus ? focusGrid(streams.length - 1) : null;
  const cells = new Map<string, FocusCell>();
  if (focusLayout) {
    const main = activeStreamId ?? sortedIds[0];
    cells.set(main, { column: 1, row: 1, rowSpan: focusLayout.mainRows });
    sortedIds.filter((id) => id !== main).forEach((id, index) => cells.set(id, { ...stripCell(index, focusLayout), rowSpan: 1 }));
  }
  const roleOf = (id: string) => (!focusLayout ? "grid" : cells.get(id)?.column === 1 ? "focus-main" : "focus-side");

  return (
    <DndContext
      sensors={sensors}
      collisionDetection={closestCenter}
      onDragStart={onDragStart}
      onDragEnd={onDragEnd}
      onDragCancel={() => setDragged(null)}
    >
      <SortableContext items={sortedIds} strategy={rectSortingStrategy}>
        <div
          ref={gridRef}
          // While a tile is held the players' frames must not swallow the pointer's moves.
          className={`grid h-full min-h-0 w-full min-w-0 flex-1 gap-4 p-4 ${dragged ? "[&_iframe]:pointer-events-none" : ""}`}
          style={{
            gridTemplateColumns: focusLayout ? focusLayout.columns : `repeat(${shape.columns}, minmax(0, 1fr))`,
            gridTemplateRows: focusLayout ? focusLayout.rows : `repeat(${shape.rows}, minmax(0, 1fr))`,
          }}
          data-testid="stream-grid"
          data-layout={layout}
          data-arrangement={focus ? "focus" : "grid"}
          data-shape={focus ? undefined : `${shape.columns}x${shape.rows}`}
        >
          {streams.map((entry) => (
            <SortableTile key={entry.id} stream={entry} role={roleOf(entry.id)} cell={cells.get(entry.id)} />
          ))}
          {Array.from({ length: free }, (_, i) => (
            <EmptySlot key={`empty-${streams.length + i}`} order={streams.length + i} />
          ))}
        </div>
      </SortableContext>
      <DragOverlay dropAnimation={DROP_ANIMATION}>
        {dragged ? (
          <div className="flex h-full w-full items-center justify-center rounded-lg border-2 border-dashed border-ring-purple bg-ring-purple/10">
            <span className="text-lg font-semibold text-light-purple">{dragged.channel.display_name}</span>
          </div>
        ) : null}
      </DragOverlay>
    </DndContext>
  );
}
