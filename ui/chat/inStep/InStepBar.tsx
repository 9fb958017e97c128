// What a chat panel shows of being in step with its tile's picture: a strip over the
// list while it is ("In step · 4.2 s behind"), and the tile's own toggle beside the
// emote button. Each reads its own state, so a busy list never redraws them.
import { memo } from "react";
import { behindText } from "../../lib/playerLatency";
import { usePlayerLatency } from "../../lib/usePlayerLatency";
import { inStepState } from "./inStep";
import { useInStep } from "./useInStep";

function ClockIcon({ className }: { className: string }) {
  return (
    <svg className={className} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
      <circle cx="12" cy="12" r="9" />
      <path strokeLinecap="round" strokeLinejoin="round" d="M12 7v5l3 2" />
    </svg>
  );
}

export const InStepBar = memo(function InStepBar({ channelId }: { channelId: string }) {
  const [on, setOn] = useInStep(channelId);
  const state = inStepState(on, usePlayerLatency(channelId));
  if (state.kind === "off") return null;
  return (
    // A container, so that in a narrow chat the words "In step" give way to the number.
    <div className="@container border-b border-border-grey bg-panel" role="status" data-testid="in-step" data-state={state.kind}>
      <div className="flex items-center gap-1.5 px-2 py-1 text-xs text-secondary" title="Chat in step with the picture">
        <ClockIcon className="h-3 w-3 shrink-0 text-light-purple" />
        <span className="min-w-0 truncate">
          <span className="hidden font-medium text-white @min-[15rem]:inline">In step · </span>
          {state.kind === "in-step" ? behindText(state.behindMs) : "waiting for the player's delay"}
        </span>
        <button
          type="button"
          className="ml-auto shrink-0 rounded px-1.5 py-0.5 text-[11px] font-medium hover:bg-border-grey hover:text-white"
          title="Show this chat as it arrives"
          onClick={() => setOn(false)}
        >
          Live
        </button>
      </div>
    </div>
  );
});

export const InStepToggle = memo(function InStepToggle({ channelId }: { channelId: string }) {
  const [on, setOn] = useInStep(channelId);
  return (
    <button
      type="button"
      title={on ? "Chat in step with the picture (click to show it as it arrives)" : "Hold chat until the picture shows it"}
      aria-label="Chat in step with the picture"
      aria-pressed={on}
      onClick={() => setOn(!on)}
      // Below 13rem the field would cut its "Message"; the chat settings' switch and
      // the strip's "Live" still reach the choice there.
      className={`rounded p-1.5 @max-[13rem]:hidden ${on ? "bg-accent text-white" : "bg-border-grey text-secondary hover:bg-dim hover:text-white"}`}
    >
      <ClockIcon className="h-4 w-4" />
    </button>
  );
});
