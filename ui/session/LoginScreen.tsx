// The whole page while signed out: the sign-in button, or the pending code.
// A build that carries the placeholder client ID also asks for the user's own here.
import { useState } from "react";
import { useAuth } from "./AuthProvider";
import { ClientIdForm, ClientIdSteps } from "./ClientIdForm";
import { buildCarriesPlaceholder } from "./clientId";
import { useClientId } from "./useClientId";
import type { DeviceCodeState } from "./deviceCode";

export function LoginScreen() {
  const { login, deviceCodeState, cancelDeviceCodeFlow, sessionNotice } = useAuth();
  return (
    <div className="flex min-h-screen items-center justify-center bg-page p-8">
      <div className="w-full max-w-md text-center">
        <h1 className="mb-2 text-4xl font-bold text-white">Panelora</h1>
        <p className="mb-8 text-secondary">Watch multiple Twitch streams simultaneously with integrated chat</p>
        {deviceCodeState ? (
          <CodeView state={deviceCodeState} onCancel={cancelDeviceCodeFlow} />
        ) : (
          <>
            {sessionNotice && <SessionNotice text={sessionNotice} />}
            <ClientIdCard />
            <SignInBlock onLogin={login} />
          </>
        )}
      </div>
    </div>
  );
}

/**
 * Only in builds without a client ID of their own, and not while the environment
 * names one: says so and takes the user's own, or shows the one saved earlier.
 */
function ClientIdCard() {
  const { clientId, source } = useClientId();
  const [changing, setChanging] = useState(false);
  if (!buildCarriesPlaceholder || source === "environment") return null;

  if (source === "settings" && !changing) {
    return (
      <div className="mb-6 flex items-center justify-center gap-2 text-sm text-secondary" data-testid="client-id-card">
        <span>
          Your client ID: <span className="font-mono text-soft">{clientId}</span>
        </span>
        <button
          type="button"
          onClick={() => setChanging(true)}
          className="text-secondary underline transition-colors hover:text-soft"
        >
          Change
        </button>
      </div>
    );
  }

  return (
    <section
      aria-labelledby="client-id-heading"
      className="mb-6 space-y-3 rounded-lg bg-panel p-6 text-left"
      data-testid="client-id-card"
    >
      <h2 id="client-id-heading" className="font-semibold text-white">
        This build has no Twitch client ID of its own
      </h2>
      <p className="text-sm text-secondary">
        Twitch asks every program for a registered client ID. Register one for free, once, and Panelora keeps it:
      </p>
      <ClientIdSteps />
      <ClientIdForm initial={source === "settings" ? clientId : ""} onSaved={() => setChanging(false)} />
    </section>
  );
}

function SignInBlock({ onLogin }: { onLogin: () => void }) {
  return (
    <div>
      <button
        type="button"
        onClick={onLogin}
        className="mx-auto flex items-center gap-3 rounded-lg bg-accent px-8 py-3 font-semibold text-white transition-colors hover:bg-deep-purple"
      >
        <TwitchGlyph />
        Login with Twitch
      </button>
      <p className="mt-6 text-sm text-faint">Login to access your subscriptions and followed channels</p>
    </div>
  );
}

/** Why the user is back here without having logged out: said once, until the next sign-in. */
function SessionNotice({ text }: { text: string }) {
  return (
    <p className="mb-6 rounded-lg bg-dark-red/50 px-4 py-3 text-sm text-pale-red" role="alert">
      {text}
    </p>
  );
}

function CodeView({ state, onCancel }: { state: DeviceCodeState; onCancel: () => void }) {
  return (
    <div className="mb-6 space-y-4 rounded-lg bg-panel p-6" data-testid="device-code-view">
      <p className="text-soft">Enter this code on Twitch:</p>
      <div className="rounded-lg bg-page p-4">
        <span className="font-mono text-3xl font-bold tracking-widest text-light-purple">{state.userCode}</span>
      </div>
      <p className="text-sm text-secondary">
        A browser window should have opened. If not, go to:
        <br />
        <span className="text-light-purple">{state.verificationUri}</span>
      </p>
      <div className="flex items-center justify-center gap-2 text-sm text-faint">
        <Spinner />
        <span>Waiting for authorization...</span>
      </div>
      <button type="button" onClick={onCancel} className="text-sm text-secondary underline transition-colors hover:text-soft">
        Cancel
      </button>
    </div>
  );
}

function Spinner() {
  return (
    <svg className="h-4 w-4 animate-spin" viewBox="0 0 24 24" fill="none" aria-hidden="true">
      <circle className="opacity-25" cx="12" cy="12" r="10" stroke="currentColor" strokeWidth="4" />
      <path
        className="opacity-75"
        fill="currentColor"
        d="M4 12a8 8 0 0 1 8-8V0C5.373 0 0 5.373 0 12h4zm2 5.291A7.962 7.962 0 0 1 4 12H0c0 3.042 1.135 5.824 3 7.938l3-2.647z"
      />
    </svg>
  );
}

/** A speech bubble with two bars: the mark users know from Twitch's sign-in buttons. */
function TwitchGlyph() {
  return (
    <svg className="h-5 w-5" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
      <path
        fillRule="evenodd"
        d="M4.3 2 3 5.4V20h4.7v2.5h2.7l2.5-2.5h3.8l5-5V2H4.3zm15.5 12-2.9 2.9h-4.6l-2.5 2.5v-2.5H5.8V3.9h14v10.1zM15.8 6.7h1.9v5.4h-1.9V6.7zm-5 0h1.9v5.4h-1.9V6.7z"
      />
    </svg>
  );
}
