// The tile header's statistics: uptime, viewers and followers. One block, so the
// header's other labels sit beside it without touching its rules.
//
// On a roomy tile the three stand in a row; where the row would cost the name its
// room they fold into two short lines of smaller type, about half the width; the
// header's plan (tileHeaderPlan.ts) says which, and when they go altogether.
import { formatCount } from "../../lib/format";
import { EyeIcon, HeartIcon } from "../icons";

export interface TileStatsProps {
  uptime: string | null;
  viewerCount: number | null;
  followerCount: number | null;
  form: "row" | "lines";
}

export function TileStats({ uptime, viewerCount, followerCount, form }: TileStatsProps) {
  if (uptime === null && viewerCount === null && followerCount === null) return null;
  const lines = form === "lines";
  return (
    <div
      className={`shrink-0 items-center ${
        lines ? "grid grid-flow-col grid-rows-2 gap-x-1.5 gap-y-0 text-[10px] leading-3" : "flex gap-2 text-xs"
      }`}
      data-testid="tile-stats"
      data-form={form}
    >
      {uptime !== null && (
        <span className="font-mono text-secondary" title="Uptime" data-stat="uptime">
          {uptime}
        </span>
      )}
      {viewerCount !== null && (
        <span
          className={`flex items-center font-medium text-live ${lines ? "gap-0.5" : "gap-1"}`}
          title="Current viewers"
          data-stat="viewers"
        >
          <EyeIcon size={12} className={`shrink-0 ${lines ? "h-2.5 w-2.5" : ""}`} />
          {formatCount(viewerCount)}
        </span>
      )}
      {followerCount !== null && (
        <span
          className={`flex items-center font-medium text-secondary ${lines ? "gap-0.5" : "gap-1"}`}
          title="Followers"
          data-stat="followers"
        >
          <HeartIcon size={12} className={`shrink-0 ${lines ? "h-2.5 w-2.5" : ""}`} />
          {formatCount(followerCount)}
        </span>
      )}
    </div>
  );
}
