// "4.2 s behind" in a tile's header: how far the picture is behind the broadcaster, as
// the player reports it (ui/lib/playerLatency.ts). Where the header is short of room
// it says "4.2 s", the full text in its title; the header's plan says which.
import { behindText } from "../../lib/playerLatency";

export function TileLatency({ latencyMs, form }: { latencyMs: number; form: "full" | "short" }) {
  const full = behindText(latencyMs);
  return (
    <span
      className="shrink-0 font-mono text-xs whitespace-nowrap text-secondary"
      title={`${full}: how far the picture is behind the broadcaster`}
      data-testid="tile-latency"
      data-form={form}
    >
      {form === "full" ? full : full.replace(/ behind$/, "")}
    </span>
  );
}
