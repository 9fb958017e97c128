// The user's own Twitch client ID: how to register one, and a field that checks it
// as it is typed. Shown on the login screen and in the header menu's dialog, only
// by builds that carry the placeholder client ID.
import { useId, useState, type FormEvent } from "react";
import { useAuth } from "./AuthProvider";
import { TWITCH_CONSOLE_URL, clientIdProblem } from "./clientId";

function openConsole(): void {
  void import("../shell/openUrl")
    .then(({ openUrl }) => openUrl(TWITCH_CONSOLE_URL))
    .catch((error: unknown) => console.warn("Could not open the Twitch developer console:", String(error)));
}

/** The short registration steps, with the developer console one click away. */
export function ClientIdSteps() {
  return (
    <ol className="list-decimal space-y-1 pl-5 text-left text-sm text-secondary">
      <li>
        Register an application in the{" "}
        <button
          type="button"
          onClick={openConsole}
          title={TWITCH_CONSOLE_URL}
          className="text-light-purple underline transition-colors hover:text-pale-purple"
        >
          Twitch developer console
        </button>{" "}
        <span className="text-faint">(dev.twitch.tv/console)</span>.
      </li>
      <li>
        Choose the client type <strong className="text-soft">Public</strong> and turn on the{" "}
        <strong className="text-soft">Device Code</strong> grant flow. Any OAuth redirect URL will do, for example
        http://localhost.
      </li>
      <li>Copy the application&apos;s client ID into the field below.</li>
    </ol>
  );
}

export interface ClientIdFormProps {
  /** The value the field starts with. */
  initial?: string;
  /** Called once the shell has stored the client ID. */
  onSaved?: () => void;
}

export function ClientIdForm({ initial = "", onSaved }: ClientIdFormProps) {
  const { changeClientId } = useAuth();
  const [typed, setTyped] = useState(initial);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const inputId = useId();
  const messageId = useId();

  const problem = clientIdProblem(typed);
  const untouched = typed.trim().length === 0;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (problem || saving) return;
    setSaving(true);
    setFailure(null);
    try {
      await changeClientId(typed);
      onSaved?.();
    } catch (error) {
      setFailure(String(error));
    } finally {
      setSaving(false);
    }
  };

  let message = problem ?? "A valid client ID";
  let messageClass = problem ? "text-error-red" : "text-connected";
  if (untouched) {
    message = "30 lowercase letters and digits";
    messageClass = "text-faint";
  }

  return (
    <form onSubmit={submit} className="space-y-2 text-left" noValidate>
      <label htmlFor={inputId} className="block text-sm text-soft">
        Your Twitch client ID
      </label>
      <div className="flex gap-2">
        <input
          id={inputId}
          value={typed}
          onChange={(event) => {
            setTyped(event.target.value);
            setFailure(null);
          }}
          aria-invalid={!untouched && problem !== null}
          aria-describedby={messageId}
          autoComplete="off"
          autoCapitalize="none"
          spellCheck={false}
          placeholder="e.g. abcdefghijklmnopqrstuvwxyz0123"
          className="min-w-0 flex-1 rounded-lg border border-border-grey bg-page px-3 py-2 font-mono text-sm text-white placeholder:text-dim focus:border-accent focus:outline-none"
        />
        <button
          type="submit"
          disabled={problem !== null || saving}
          className="rounded-lg bg-accent px-4 py-2 text-sm font-semibold text-white transition-colors hover:bg-deep-purple disabled:cursor-not-allowed disabled:opacity-50"
        >
          Save
        </button>
      </div>
      <p id={messageId} className={`text-xs ${messageClass}`} aria-live="polite">
        {message}
      </p>
      {failure && (
        <p role="alert" className="text-sm text-error-red">
          {failure}
        </p>
      )}
    </form>
  );
}
