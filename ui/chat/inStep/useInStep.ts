// A tile's choice of chat in step as its views read it (inStepChoice.ts).
import { useCallback, useSyncExternalStore } from "react";
import { inStepChoices, type InStepChoices } from "./inStepChoice";

/** Whether the channel's chat is in step, kept current, and its toggle. */
export function useInStep(channelId: string, choices: InStepChoices = inStepChoices()): [boolean, (on: boolean) => void] {
  const subscribe = useCallback((onChange: () => void) => choices.subscribe(onChange), [choices]);
  const on = useSyncExternalStore(subscribe, () => choices.isOn(channelId));
  const set = useCallback((value: boolean) => choices.setChannel(channelId, value), [choices, channelId]);
  return [on, set];
}
