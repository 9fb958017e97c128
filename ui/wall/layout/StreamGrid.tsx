// The wall: the open streams in the grid of the current layout, rearranged by
// dragging a tile's handle onto another tile; beside the grid, where the tiles are
// too small for a player and a chat each, one chat column for them all.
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
import { channelMarks } from "../../chat/sharedColumn/sharedChat";
import { SharedChatColumn } from "../../chat/sharedColumn/SharedChatColumn";
import { useElementSize } from "../../lib/useElementSize";
import { EmptySlot } from "./EmptySlot";
import { SortableTile, type FocusCell } from "./SortableTile";
import { LAYOUT_PRESETS, useStreams, type StreamEntry } from "../StreamProvider";
import { focusGrid, stripCell } from "./focusLayout";
import { gridKeyboardCoordinates } from "./keyboardMove";
import { SIZE_SETTLE_MS } from "../player/tileVideo";
import { useSettled } from "./useSettled";
import { ChatIcon, CloseIcon } from "../icons";
import { NORMAL_SPACING_PX, SHARED_CHAT_WIDTH_PX, gridPadding, gridShape, tilesNeedChatDrawer, wallChatMode } from "./wallFit";

/**
 * A press that moves this far or less is a click, not a drag. The drag library
 * starts strictly beyond the distance, which is the rule we want.
 */
export const DRAG_START_DISTANCE_PX = 8;

/** The overlay's glide to the final slot after a drop or a cancel. */
const DROP_ANIMATION = { duration: 250, easing: "ease" };

export function StreamGrid() {
  const { layout, streams, swapStreams, getStreamOrder, arrangement, activeStreamId, hiddenChats, fullTileId } = useStreams();
  const [dragged, setDragged] = useState<StreamEntry | null>(null);
  const preset = LAYOUT_PRESETS[layout];
  // The wall's whole box, the shared column included: what the rules share out.
  const wallRef = useRef<HTMLDivElement>(null);
  const box = useElementSize(wallRef);
  const shape = box ? gridShape(preset.columns, preset.rows, box) : preset;
  const focus = arrangement === "focus" && streams.length > 0;

  // Only the grid arrangement shares its chats: the focus tile is large enough for its own.
  const measuredMode =
    box && !focus && streams.length > 0
      ? wallChatMode({ width: box.width, height: box.height, columns: shape.columns, rows: shape.rows })
      : null;
  const modeKey = useSettled(
    measuredMode ? `${measuredMode.shared ? "shared" : "own"}:${measuredMode.spacing}` : null,
    SIZE_SETTLE_MS,
  );
  const sharedMode = !focus && modeKey !== null && modeKey.startsWith("shared");
  // Where neither the tiles nor the column have room for chat (nine tiles at
  // 800 x 600), every chat waits in a drawer at the wall's edge, one click away.
  const drawerWanted =
    box !== null &&
    !focus &&
    streams.length > 0 &&
    !(measuredMode?.shared ?? false) &&
    tilesNeedChatDrawer({ width: box.width, height: box.height, columns: shape.columns, rows: shape.rows });
  const drawerMode = useSettled(drawerWanted ? "drawer" : "tiles", SIZE_SETTLE_MS) === "drawer" && !focus && !sharedMode;
  const [drawerOpen, setDrawerOpen] = useState(false);
  const chatsElsewhere = sharedMode || drawerMode;
  const spacing = modeKey !== null && !focus ? Number(modeKey.split(":")[1]) : NORMAL_SPACING_PX;
  // Users who hid a tile's chat keep it hidden in the column too.
  const wallChannels = useMemo(
    () => streams.map((entry) => ({ id: entry.channel.id, name: entry.channel.display_name })),
    [streams],
  );
  const shownIds = useMemo(
    () =>
      streams.filter((entry) => !Object.prototype.hasOwnProperty.call(hiddenChats, entry.id)).map((entry) => entry.channel.id),
    [streams, hiddenChats],
  );
  const marks = useMemo(() => channelMarks(wallChannels), [wallChannels]);
  const audibleId = streams.find((entry) => entry.id === activeStreamId)?.channel.id ?? null;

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
        <div ref={wallRef} className="relative flex h-full min-h-0 w-full min-w-0 flex-1" data-testid="wall">
          <div
            // While a tile is held the players' frames must not swallow the pointer's moves.
            className={`grid h-full min-h-0 min-w-0 flex-1 ${dragged ? "[&_iframe]:pointer-events-none" : ""}`}
            style={{
              gap: spacing,
              padding: gridPadding(spacing),
              gridTemplateColumns: focusLayout ? focusLayout.columns : `repeat(${shape.columns}, minmax(0, 1fr))`,
              gridTemplateRows: focusLayout ? focusLayout.rows : `repeat(${shape.rows}, minmax(0, 1fr))`,
            }}
            data-testid="stream-grid"
            data-layout={layout}
            data-arrangement={focus ? "focus" : "grid"}
            data-shape={focus ? undefined : `${shape.columns}x${shape.rows}`}
            data-chat={sharedMode ? "shared" : drawerMode ? "drawer" : "tiles"}
          >
            {streams.map((entry) => (
              <SortableTile
                key={entry.id}
                stream={entry}
                role={roleOf(entry.id)}
                cell={cells.get(entry.id)}
                chatAway={chatsElsewhere && fullTileId !== entry.id}
                mark={chatsElsewhere ? marks.get(entry.channel.id)?.color : undefined}
              />
            ))}
            {Array.from({ length: free }, (_, i) => (
              <EmptySlot key={`empty-${streams.length + i}`} order={streams.length + i} />
            ))}
          </div>
          {/* With every chat hidden there is nothing to show: the grid takes the room. */}
          {sharedMode && shownIds.length > 0 && (
            <div className="h-full min-h-0 shrink-0" style={{ width: SHARED_CHAT_WIDTH_PX }}>
              <SharedChatColumn channels={wallChannels} shownIds={shownIds} audibleId={audibleId} />
            </div>
          )}
          {drawerMode && shownIds.length > 0 && !drawerOpen && (
            <button
              type="button"
              onClick={() => setDrawerOpen(true)}
              title="Show the chats"
              aria-label="Show the chats"
              aria-expanded={false}
              className="absolute top-1/2 right-0 z-30 flex -translate-y-1/2 flex-col items-center gap-1 rounded-l-md border border-r-0 border-border-grey bg-panel px-1.5 py-3 text-xs font-medium text-soft shadow-lg transition-colors hover:bg-border-grey hover:text-white"
              data-testid="chat-drawer-tab"
            >
              <ChatIcon size={16} />
              <span className="[writing-mode:vertical-rl]">Chat</span>
            </button>
          )}
          {drawerMode && shownIds.length > 0 && drawerOpen && (
            <div
              className="absolute top-0 right-0 bottom-0 z-30 flex flex-col border-l border-border-grey bg-page shadow-2xl"
              style={{ width: `min(${SHARED_CHAT_WIDTH_PX}px, 60%)` }}
              role="complementary"
              aria-label="Chats"
              data-testid="chat-drawer"
            >
              <button
                type="button"
                onClick={() => setDrawerOpen(false)}
                title="Hide the chats"
                aria-label="Hide the chats"
                className="absolute top-1 right-1 z-10 rounded p-1 text-secondary hover:bg-border-grey hover:text-white"
              >
                <CloseIcon size={14} />
              </button>
              <div className="min-h-0 flex-1">
                <SharedChatColumn channels={wallChannels} shownIds={shownIds} audibleId={audibleId} />
              </div>
            </div>
          )}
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
