// Records shared by several features.

/** A channel as the page keeps it; built from search results or followed streams. */
export interface Channel {
  /** The broadcaster's Twitch user ID. */
  id: string;
  broadcaster_login: string;
  display_name: string;
  /** The channel's profile image. */
  thumbnail_url: string;
  is_live: boolean;
  game_name: string;
  title: string;
}

/** The signed-in user, kept whole as Helix returned it; the page reads three fields. */
export interface TwitchUser {
  id: string;
  login?: string;
  display_name: string;
  profile_image_url: string;
  [field: string]: unknown;
}
