// "Copy wall…" and "Open wall…": a wall as a text to hand to someone, and back.
import { useState } from "react";
import { Dialog } from "../frame/Dialog";
import { parseWallText, type SharedWall } from "./wallText";

const FIELD =
  "w-full rounded-md border border-border-grey bg-page px-3 py-2 font-mono text-xs text-message focus:border-ring-purple focus:outline-none";
const PRIMARY =
  "rounded-md bg-accent px-3 py-1.5 text-sm font-semibold text-white transition-colors hover:bg-deep-purple disabled:opacity-50";

/** `text` null: the wall is empty, and there is nothing to share yet. */
export function CopyWallDialog({ text, onClose }: { text: string | null; onClose: () => void }) {
  const [copied, setCopied] = useState<"yes" | "failed" | null>(null);
  if (text === null) {
    return (
      <Dialog title="Copy wall" onClose={onClose}>
        <p className="text-sm text-soft">Your wall is empty. Add channels to it first, then copy it to share it.</p>
      </Dialog>
    );
  }
  const copy = () => {
    navigator.clipboard.writeText(text).then(
      () => setCopied("yes"),
      () => setCopied("failed"),
    );
  };
  return (
    <Dialog title="Copy wall" onClose={onClose}>
      <p className="text-sm text-soft">
        Anyone can open this wall with “Open wall…”, or by giving it to <code>panelora</code> on the command line. It holds the
        channels, their order and arrangement, and which one is audible; nothing of your account.
      </p>
      <input
        readOnly
        aria-label="Wall text"
        value={text}
        onFocus={(event) => event.currentTarget.select()}
        className={`mt-4 ${FIELD}`}
      />
      <div className="mt-4 flex items-center justify-end gap-3">
        <span role="status" className="text-sm text-secondary">
          {copied === "yes" ? "Copied" : copied === "failed" ? "Could not reach the clipboard; select the text and copy it." : ""}
        </span>
        <button type="button" onClick={copy} className={PRIMARY}>
          Copy
        </button>
      </div>
    </Dialog>
  );
}

export function OpenWallDialog({ onOpen, onClose }: { onOpen: (wall: SharedWall) => void; onClose: () => void }) {
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const open = () => {
    const parsed = parseWallText(text);
    if (!parsed.ok) {
      setError(parsed.error);
      return;
    }
    onClose();
    onOpen(parsed.wall);
  };
  return (
    <Dialog title="Open wall" onClose={onClose}>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          open();
        }}
      >
        <label className="text-sm text-soft" htmlFor="open-wall-text">
          Paste a wall someone copied with “Copy wall…”.
        </label>
        <input
          id="open-wall-text"
          value={text}
          onChange={(event) => {
            setText(event.target.value);
            setError(null);
          }}
          placeholder="panelora:wall?channels=…"
          className={`mt-2 ${FIELD}`}
        />
        {error && (
          <p role="alert" className="mt-2 text-sm text-error-red">
            {error}
          </p>
        )}
        <div className="mt-4 flex justify-end">
          <button type="submit" disabled={text.trim() === ""} className={PRIMARY}>
            Open
          </button>
        </div>
      </form>
    </Dialog>
  );
}
