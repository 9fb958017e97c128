// Twitch logins are lowercase letters, digits and underscores, at most 25 of them.
// Whatever comes from outside (a stored setting, a shared wall, the player host's
// address) is held to that before it names a channel, an element or an address.

const LOGIN = /^[a-z0-9_]{1,25}$/;

export function isTwitchLogin(value: string): boolean {
  return LOGIN.test(value);
}
