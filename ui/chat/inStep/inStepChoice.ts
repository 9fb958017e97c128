// Which chats wait for their tile's picture. The chat settings hold the choice for
// every tile (remembered across runs); a tile's own toggle overrides it for that
// channel until the settings' switch is used again, which speaks for all tiles. The
// overrides last for this run only: a wall reopened tomorrow starts from the setting.
import { chatSettings, type ChatSettingsStore } from "../settings/chatSettings";

export class InStepChoices {
  private readonly overrides = new Map<string, boolean>();
  private readonly listeners = new Set<() => void>();

  constructor(private readonly settings: ChatSettingsStore) {}

  /** Whether the channel's chat is in step now. */
  isOn(channelId: string): boolean {
    return this.overrides.get(channelId) ?? this.settings.get().inStep;
  }

  /** The tile's own toggle. */
  setChannel(channelId: string, on: boolean): void {
    if (this.isOn(channelId) === on) return;
    if (on === this.settings.get().inStep) this.overrides.delete(channelId);
    else this.overrides.set(channelId, on);
    this.tell();
  }

  /** The settings' switch: every tile, the ones toggled on their own included. */
  setEverywhere(on: boolean): void {
    this.overrides.clear();
    // The settings store tells its own listeners; ours hear it through subscribe.
    if (this.settings.get().inStep !== on) this.settings.update({ inStep: on });
    else this.tell();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    const stopSettings = this.settings.subscribe(listener);
    return () => {
      this.listeners.delete(listener);
      stopSettings();
    };
  }

  private tell(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

let pageChoices: InStepChoices | null = null;

/** The page's one set of choices, over the page's chat settings. */
export function inStepChoices(): InStepChoices {
  pageChoices ??= new InStepChoices(chatSettings());
  return pageChoices;
}
