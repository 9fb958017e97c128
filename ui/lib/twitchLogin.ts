// Twitch logins are letters, digits and underscores, at most 25 of them, and Twitch
// writes them in lowercase. Whatever comes from outside (a stored setting, a saved or
// shared wall, a drag's data, the player host's channel) is held to that before it
// names a channel, an element or an address: one rule everywhere, the same as the
// shell's for the command line and handed-over channels (src/cli/channel_args.cpp),
// so that no login is taken in one place and refused in another. Letters are read in
// either case and kept in lowercase. (Twitch's sign-up asks for at least 4; shorter
// ones name no channel, which the lookup then says, so the rule need not refuse them.)

export const MAX_LOGIN_LENGTH = 25;

const LOGIN = /^[a-z0-9_]{1,25}$/;
const ANY_CASE = /^[A-Za-z0-9_]{1,25}$/;

/** Whether `value` is a login as the page keeps it: lowercase, within the rule. */
export function isTwitchLogin(value: string): boolean {
  return LOGIN.test(value);
}

/** The login `value` names (in lowercase), or null when it could not be one. */
export function readTwitchLogin(value: unknown): string | null {
  return typeof value === "string" && ANY_CASE.test(value) ? value.toLowerCase() : null;
}
