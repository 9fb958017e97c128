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

/**
 * A feed's list as messages arrive, many between two draws on a busy channel: each
 * is added in constant time (its id checked against a set of those held), and the
 * list, a new array as views expect, is made once when it is next read. The result
 * is the list `appendMessage` would have made, one message at a time.
 */
export class FeedLines<M extends { id: string }> {
  private list: readonly M[] = [];
  private added: M[] = [];
  /** How many of the oldest (in `list`, then in `added`) have fallen off the window since the last read. */
  private gone = 0;
  private held = new Set<string>();

  /** Adds a message whose id is not held; answers whether it was added. */
  add(message: M): boolean {
    if (this.held.has(message.id)) return false;
    this.held.add(message.id);
    this.added.push(message);
    // Past the window, the oldest falls off now: its id may come back as new.
    if (this.list.length + this.added.length - this.gone > MAX_MESSAGES) {
      const oldest = this.gone < this.list.length ? this.list[this.gone] : this.added[this.gone - this.list.length];
      this.held.delete(oldest.id);
      this.gone += 1;
    }
    return true;
  }

  /** The newest MAX_MESSAGES, in order of arrival. */
  get lines(): readonly M[] {
    if (this.added.length === 0) return this.list;
    const kept =
      this.gone < this.list.length
        ? this.list.slice(this.gone).concat(this.added)
        : this.added.slice(this.gone - this.list.length);
    this.list = kept;
    this.added = [];
    this.gone = 0;
    return kept;
  }

  /** Replaces the list (cleared, moderated, prepared again). */
  set lines(list: readonly M[]) {
    this.list = list;
    this.added = [];
    this.gone = 0;
    this.held = new Set(list.map((m) => m.id));
  }
}
