/** A feed keeps this many of the newest messages; older ones fall off the top. */
export const MAX_MESSAGES = 500;

/**
 * Appends one delivered message to a feed's list: a message whose id is already held
 * leaves the list unchanged (the same object is returned), otherwise the newest
 * MAX_MESSAGES - 1 are kept and the new one is added at the end.
 */
export function appendMessage<M extends { id: string }>(list: readonly M[], message: M): readonly M[] {
  for (const held of list) if (held.id === message.id) return list;
  const kept = list.length >= MAX_MESSAGES ? list.slice(list.length - (MAX_MESSAGES - 1)) : list.slice();
  kept.push(message);
  return kept;
}
