// PLACEHOLDER until the network indicator lands.
export function NetworkIndicator() {
  return null;
}
