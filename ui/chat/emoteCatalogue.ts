// PLACEHOLDER until the emote catalogue lands.
export function resetEmoteCache(): void {}
