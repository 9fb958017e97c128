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
 *
 * Nothing may depend on the list being read for it to stay small: the reader is the
 * chat's draw, and a hidden page draws nothing (WebKit stops animation frames for a
 * minimised window while the socket keeps delivering). So what falls off the window
 * is let go in `add`, and at most two windows' worth of lines are ever kept.
 */
export class FeedLines<M extends { id: string }> {
  private list: readonly M[] = [];
  private added: M[] = [];
  /** How many of the oldest (in `list`, then in `added`) have fallen off the window since the last read. */
  private gone = 0;
  private held = new Set<string>();
  private unread = 0;

  /** Adds a message whose id is not held; answers whether it was added. */
  add(message: M): boolean {
    if (this.held.has(message.id)) return false;
    this.held.add(message.id);
    this.added.push(message);
    // Past the window, the oldest falls off now: its id may come back as new.
    if (this.list.length + this.added.length - this.gone > MAX_MESSAGES) {
      const fromList = this.gone < this.list.length;
      const oldest = fromList ? this.list[this.gone] : this.added[this.gone - this.list.length];
      this.held.delete(oldest.id);
      this.gone += 1;
      if (!fromList) this.unread += 1;
      this.letGo();
    }
    return true;
  }

  /**
   * How many lines fell off the window before any read saw them, since the feed
   * began or was last given a list: what a reader that came back late has missed.
   */
  get dropped(): number {
    return this.unread;
  }

  /** How many lines the feed keeps in memory, read or not: never more than two windows. */
  get retained(): number {
    return this.list.length + this.added.length;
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
    this.unread = 0;
    this.held = new Set(list.map((m) => m.id));
  }

  /**
   * Frees what has fallen off: the last read list once none of it is left, and the
   * fallen head of the added lines once it is a window long, so that the copy is paid
   * once per window of arrivals.
   */
  private letGo(): void {
    if (this.gone < this.list.length) return;
    const fallen = this.gone - this.list.length;
    if (this.list.length > 0) {
      this.list = [];
      this.gone = fallen;
    }
    if (fallen >= MAX_MESSAGES) {
      this.added = this.added.slice(fallen);
      this.gone = 0;
    }
  }
}
