/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly PANELORA_TWITCH_CLIENT_ID?: string;
  readonly PANELORA_HELIX_URL?: string;
  readonly PANELORA_OAUTH_URL?: string;
  readonly PANELORA_EVENTSUB_URL?: string;
  readonly PANELORA_PLAYER_URL?: string;
  readonly PANELORA_CDN_URL?: string;
  readonly PANELORA_VERSION?: string;
  readonly PANELORA_HOMEPAGE_URL?: string;
  readonly PANELORA_SEVENTV_URL?: string;
  readonly PANELORA_SEVENTV_EVENTS_URL?: string;
  readonly PANELORA_RECENT_MESSAGES_URL?: string;
  readonly PANELORA_BTTV_URL?: string;
  readonly PANELORA_BTTV_CDN_URL?: string;
  readonly PANELORA_FFZ_URL?: string;
}
