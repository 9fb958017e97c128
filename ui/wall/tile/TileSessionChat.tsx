// The tile menu's items for a Shared Chat session with two or more tiles on the
// wall: read the session's chat once in this tile (the others' chats step aside,
// their feeds still running), or give every tile its own chat back.
import type { SessionChatRole } from "../../lib/sessionChatHost";

const MENU_ITEM =
  "flex w-full items-center gap-2 rounded px-2 py-1 text-left text-xs text-soft hover:bg-border-grey hover:text-white";

export function SessionChatItems({
  role,
  onHere,
  onSeparate,
}: {
  role: SessionChatRole;
  onHere: () => void;
  onSeparate: () => void;
}) {
  const canHost = role.kind === "guest" || (role.kind === "own" && role.sessionTiles.length >= 2);
  if (!canHost && role.kind !== "host") return null;
  return (
    <>
      <div className="my-1 border-t border-border-grey" />
      {canHost && (
        <button
          type="button"
          role="menuitem"
          className={MENU_ITEM}
          onClick={onHere}
          title="This tile shows every message of the Shared Chat once; the session's other tiles show video only"
        >
          Show the shared chat here
        </button>
      )}
      {role.kind !== "own" && (
        <button type="button" role="menuitem" className={MENU_ITEM} onClick={onSeparate}>
          Show each channel&apos;s chat
        </button>
      )}
    </>
  );
}
