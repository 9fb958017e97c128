// The header's menu button: a short list of actions. Other parts of the program
// add theirs by adding an item to the list the header passes in.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";

export interface HeaderMenuItem {
  /** Stable key, also the item's test id ("menu-item-<id>"). */
  id: string;
  label: string;
  onSelect: () => void;
  /** A choice among several (role menuitemradio): whether it is the one in effect. */
  checked?: boolean;
  /** Items of one group stand together; a line parts groups. */
  group?: string;
}

export function HeaderMenu({ items }: { items: HeaderMenuItem[] }) {
  const [open, setOpen] = useState(false);
  const menuId = useId();
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const entries = useRef<Array<HTMLButtonElement | null>>([]);
  entries.current.length = items.length;

  // A press anywhere outside closes the menu, as menus do.
  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", onPointerDown);
    entries.current[0]?.focus();
    return () => document.removeEventListener("pointerdown", onPointerDown);
  }, [open]);

  const close = (returnFocus: boolean) => {
    setOpen(false);
    if (returnFocus) button.current?.focus();
  };

  const onMenuKeyDown = (event: KeyboardEvent) => {
    const buttons = entries.current.filter((entry): entry is HTMLButtonElement => entry !== null);
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const focus = (index: number) => buttons[(index + buttons.length) % buttons.length]?.focus();
    switch (event.key) {
      case "ArrowDown":
        event.preventDefault();
        focus(at + 1);
        break;
      case "ArrowUp":
        event.preventDefault();
        focus(at - 1);
        break;
      case "Home":
        event.preventDefault();
        focus(0);
        break;
      case "End":
        event.preventDefault();
        focus(buttons.length - 1);
        break;
      case "Escape":
        event.preventDefault();
        close(true);
        break;
      case "Tab":
        close(false);
        break;
    }
  };

  return (
    <div ref={root} className="relative">
      <button
        ref={button}
        type="button"
        title="Menu"
        aria-label="Menu"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen((was) => !was)}
        onKeyDown={(event) => {
          if (event.key === "ArrowDown" && !open) {
            event.preventDefault();
            setOpen(true);
          }
        }}
        className={`rounded p-2 transition-colors ${
          open ? "bg-border-grey text-white" : "text-secondary hover:bg-border-grey hover:text-white"
        }`}
      >
        <svg viewBox="0 0 24 24" className="h-5 w-5" fill="currentColor" aria-hidden="true">
          <circle cx="12" cy="5" r="2" />
          <circle cx="12" cy="12" r="2" />
          <circle cx="12" cy="19" r="2" />
        </svg>
      </button>
      {open && (
        <div
          id={menuId}
          role="menu"
          aria-label="Menu"
          onKeyDown={onMenuKeyDown}
          className="absolute right-0 top-full z-40 mt-2 min-w-48 rounded-lg border border-border-grey bg-panel py-1 shadow-lg"
        >
          {items.map((item, index) => (
            <button
              key={item.id}
              ref={(element) => {
                entries.current[index] = element;
              }}
              type="button"
              role={item.checked === undefined ? "menuitem" : "menuitemradio"}
              aria-checked={item.checked}
              tabIndex={-1}
              data-testid={`menu-item-${item.id}`}
              onClick={() => {
                close(true);
                item.onSelect();
              }}
              className={`block w-full px-4 py-2 text-left text-sm whitespace-nowrap text-soft transition-colors hover:bg-border-grey hover:text-white focus:bg-border-grey focus:text-white focus:outline-none ${
                index > 0 && items[index - 1]!.group !== item.group ? "border-t border-border-grey" : ""
              }`}
            >
              {item.checked !== undefined && <span className="inline-block w-4">{item.checked ? "✓" : ""}</span>}
              {item.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
