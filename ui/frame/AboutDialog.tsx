// Who and what this program is: its version, its licence and where it lives.
import { appVersion, homepageUrl } from "../lib/settings";
import { Dialog } from "./Dialog";

export const LICENSE_NAME = "MIT License";

function openHomepage(): void {
  void import("../shell/openUrl")
    .then(({ openUrl }) => openUrl(homepageUrl))
    .catch((error: unknown) => console.warn("Could not open the project page:", String(error)));
}

export function AboutDialog({ onClose }: { onClose: () => void }) {
  return (
    <Dialog title="About Panelora" onClose={onClose}>
      <div className="flex flex-col items-center gap-3 text-center">
        <img src="/panelora.svg" alt="" className="h-16 w-16" />
        <div>
          <p className="text-2xl font-bold text-white">Panelora</p>
          <p className="text-sm text-secondary" data-testid="about-version">
            Version {appVersion}
          </p>
        </div>
        <p className="text-sm text-soft">Watch up to nine Twitch live streams at once, each beside its own chat.</p>
        <p className="text-sm text-secondary">
          Free software under the <span className="text-soft">{LICENSE_NAME}</span>.
        </p>
        <button
          type="button"
          onClick={openHomepage}
          className="text-sm text-light-purple underline transition-colors hover:text-pale-purple"
        >
          {homepageUrl.replace(/^https?:\/\//, "")}
        </button>
      </div>
    </Dialog>
  );
}
