// PLACEHOLDER until channel search lands.
export function ChannelSearchBox() {
  return null;
}
