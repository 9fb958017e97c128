// Loaded on first use through a dynamic import, so it travels as its own small
// module of the bundle.
import { invokeCommand } from "./bridge";

/** Opens a URL with the system's default handler, or with the program named by `withApp`. */
export async function openUrl(url: string, withApp?: string): Promise<void> {
  const args: Record<string, unknown> = { url };
  if (withApp !== undefined) args.with = withApp;
  await invokeCommand("plugin:opener|open_url", args);
}
