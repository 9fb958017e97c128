// A free cell of the grid. It does nothing: channels are added from the header
// search or the followed sidebar.
import { PlusIcon } from "../icons";

export function EmptySlot({ order }: { order: number }) {
  return (
    <div
      className="flex min-h-0 min-w-0 flex-col items-center justify-center rounded-lg border border-dashed border-border-grey bg-panel/50"
      style={{ order }}
      data-testid="empty-slot"
    >
      <PlusIcon size={32} className="text-dim" />
      <span className="mt-2 text-sm text-faint">Add a channel</span>
    </div>
  );
}
