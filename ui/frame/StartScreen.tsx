/**
 * What the window shows while the page reads the sign-in from the keyring and the
 * client ID from the shell: the login screen's own heading, so nothing moves when
 * the real screen takes its place. The keyring may take seconds (a service started
 * on demand, or a prompt to unlock it); the window is not left blank meanwhile.
 */
export function StartScreen() {
  return (
    <div className="flex min-h-screen items-center justify-center bg-page p-8">
      <div className="w-full max-w-md text-center">
        <h1 className="mb-2 text-4xl font-bold text-white">Panelora</h1>
        <p className="mb-8 text-secondary">Watch multiple Twitch streams simultaneously with integrated chat</p>
        <p role="status" className="text-sm text-faint">
          Starting…
        </p>
      </div>
    </div>
  );
}
