import type { PageVisibility } from "../lib/pageVisibility";

/** A page that tests hide and show by hand. */
export class FakeVisibility implements PageVisibility {
  private listeners = new Set<() => void>();
  constructor(private isHidden = false) {}
  hidden = () => this.isHidden;
  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  set(hidden: boolean): void {
    this.isHidden = hidden;
    for (const listener of [...this.listeners]) listener();
  }
  get listenerCount(): number {
    return this.listeners.size;
  }
}
