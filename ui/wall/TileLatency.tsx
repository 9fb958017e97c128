// "4.2 s behind" in a tile's header: how far the picture is behind the broadcaster, as
// the player reports it (ui/lib/playerLatency.ts). Nothing until the player has said,
// and it gives way on narrow tiles before the name and the counts do.
import { behindText } from "../lib/playerLatency";
import { usePlayerLatency } from "../lib/usePlayerLatency";

export function TileLatency({ channelId }: { channelId: string }) {
  const latency = usePlayerLatency(channelId);
  if (latency === null) return null;
  return (
    <span
      className="hidden shrink-0 font-mono text-xs text-secondary @min-[34rem]:inline"
      title="How far the picture is behind the broadcaster"
      data-testid="tile-latency"
    >
      {behindText(latency)}
    </span>
  );
}
