// The tile header's statistics: uptime, viewers and followers. One block, so the
// header's other labels sit beside it without touching its rules.
//
// On a roomy tile the three stand in a row. Below 34rem the row would cost the
// name or the controls their room (a 3 × 3 wall at 1400 × 900 gives each tile
// about 28rem, 22rem with the sidebar open), so they fold into two short lines of
// smaller type, about half the width; only below 19rem, where the name and the
// controls alone fill the header, do they give way altogether.
import { formatCount } from "../lib/format";
import { EyeIcon, HeartIcon } from "./icons";

export interface TileStatsProps {
  uptime: string | null;
  viewerCount: number | null;
  followerCount: number | null;
}

export function TileStats({ uptime, viewerCount, followerCount }: TileStatsProps) {
  if (uptime === null && viewerCount === null && followerCount === null) return null;
  return (
    <div
      className="flex shrink-0 items-center gap-2 text-xs @max-[34rem]:grid @max-[34rem]:grid-flow-col @max-[34rem]:grid-rows-2 @max-[34rem]:gap-x-1.5 @max-[34rem]:gap-y-0 @max-[34rem]:text-[10px] @max-[34rem]:leading-3 @max-[19rem]:hidden"
      data-testid="tile-stats"
    >
      {uptime !== null && (
        <span className="font-mono text-secondary" title="Uptime" data-stat="uptime">
          {uptime}
        </span>
      )}
      {viewerCount !== null && (
        <span
          className="flex items-center gap-1 font-medium text-live @max-[34rem]:gap-0.5"
          title="Current viewers"
          data-stat="viewers"
        >
          <EyeIcon size={12} className="shrink-0 @max-[34rem]:h-2.5 @max-[34rem]:w-2.5" />
          {formatCount(viewerCount)}
        </span>
      )}
      {followerCount !== null && (
        <span
          className="flex items-center gap-1 font-medium text-secondary @max-[34rem]:gap-0.5"
          title="Followers"
          data-stat="followers"
        >
          <HeartIcon size={12} className="shrink-0 @max-[34rem]:h-2.5 @max-[34rem]:w-2.5" />
          {formatCount(followerCount)}
        </span>
      )}
    </div>
  );
}
