import { useSyncExternalStore } from "react";
import { tokenStore } from "../shell/tokenStore";

export const UNSAVED_TITLE = "Your sign-in could not be saved";
export const UNSAVED_TEXT =
  "The system keyring is not accepting it. You stay signed in for now, but may have to sign in again the next time Panelora starts. Panelora keeps trying.";

type NoticeSource = Pick<typeof tokenStore, "unsavedNotice" | "dismissUnsavedNotice" | "onUnsavedNotice">;

/**
 * Says that the tokens are not reaching the keyring, over whichever screen is shown:
 * signing in and renewing both write them. Anchored at the bottom so that it covers
 * neither the header nor the login button, and gone for good once dismissed.
 */
export function TokenStoreNotice({ source = tokenStore }: { source?: NoticeSource }) {
  const shown = useSyncExternalStore(source.onUnsavedNotice, source.unsavedNotice);
  if (!shown) return null;
  return (
    <div
      role="alert"
      className="fixed bottom-4 left-1/2 z-40 flex w-[min(36rem,calc(100%-2rem))] -translate-x-1/2 items-start gap-4 rounded-lg border border-alert/60 bg-dark-red px-4 py-3 shadow-lg"
    >
      <div className="min-w-0 flex-1 text-sm">
        <p className="font-semibold text-white">{UNSAVED_TITLE}</p>
        <p className="mt-1 text-pale-red">{UNSAVED_TEXT}</p>
      </div>
      <button
        type="button"
        onClick={() => source.dismissUnsavedNotice()}
        className="shrink-0 rounded-md px-2 py-1 text-sm text-pale-red transition-colors hover:bg-black/20 hover:text-white"
      >
        Dismiss
      </button>
    </div>
  );
}
