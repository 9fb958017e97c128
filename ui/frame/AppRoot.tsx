// Placeholder root; the frame replaces it with the stores and the screen switch.
export function AppRoot() {
  return (
    <div className="flex min-h-screen items-center justify-center bg-page text-white">
      <h1 className="text-4xl font-bold">Panelora</h1>
    </div>
  );
}
