// Changing the user's own Twitch client ID from the header menu. Only builds that
// carry the placeholder client ID offer it.
import { ClientIdForm, ClientIdSteps } from "../session/ClientIdForm";
import { useClientId } from "../session/useClientId";
import { Dialog } from "./Dialog";

const SOURCE_TEXT = {
  environment: "from the PANELORA_TWITCH_CLIENT_ID environment variable, which overrides a saved one",
  settings: "your own, saved in Panelora's settings",
  build: "none: this build has only a placeholder",
} as const;

export function ClientIdDialog({ onClose }: { onClose: () => void }) {
  const { clientId, source } = useClientId();
  return (
    <Dialog title="Twitch client ID" onClose={onClose}>
      <div className="space-y-4">
        <p className="text-sm text-secondary" data-testid="client-id-in-use">
          In use: {source !== "build" && <span className="font-mono text-soft">{clientId}</span>}{" "}
          <span>({SOURCE_TEXT[source]})</span>
        </p>
        <ClientIdSteps />
        <ClientIdForm initial={source === "settings" ? clientId : ""} onSaved={onClose} />
        <p className="text-xs text-faint">Saving a different client ID signs you out: sign-ins belong to one client ID.</p>
      </div>
    </Dialog>
  );
}
