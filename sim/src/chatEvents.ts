// The events a channel's chat raises besides messages: a moderator deleting one
// message, clearing one user's messages (a timeout or a ban), clearing the whole
// chat; subs, gifts, raids and announcements; and a change of the chat's modes.
// Shapes follow Twitch's EventSub chat reference (see docs/sim.md).

import { randomUUID } from "node:crypto";
import { fragmentsFor, type Badge, type Fragment } from "./chat";
import { emotesUsableIn, type SimAccount, type World } from "./world";

/** The subscription types of a channel's chat that the service delivers over EventSub. */
export const MESSAGE_DELETE = "channel.chat.message_delete";
export const CLEAR_USER_MESSAGES = "channel.chat.clear_user_messages";
export const CHAT_CLEAR = "channel.chat.clear";
export const CHAT_NOTIFICATION = "channel.chat.notification";
export const CHAT_SETTINGS_UPDATE = "channel.chat_settings.update";

function broadcaster(channel: SimAccount) {
  return {
    broadcaster_user_id: channel.id,
    broadcaster_user_login: channel.login,
    broadcaster_user_name: channel.display_name,
  };
}

function target(user: SimAccount) {
  return { target_user_id: user.id, target_user_login: user.login, target_user_name: user.display_name };
}

export function messageDeleteEvent(channel: SimAccount, author: SimAccount, messageId: string) {
  return { ...broadcaster(channel), ...target(author), message_id: messageId };
}

export function clearUserMessagesEvent(channel: SimAccount, user: SimAccount) {
  return { ...broadcaster(channel), ...target(user) };
}

export function chatClearEvent(channel: SimAccount) {
  return broadcaster(channel);
}

/** Helix's GET /helix/chat/settings element for a channel, read by a viewer (no moderator fields). */
export function chatSettingsOf(channel: SimAccount) {
  return {
    broadcaster_id: channel.id,
    emote_mode: channel.emote_mode,
    follower_mode: channel.follower_mode_duration !== null,
    follower_mode_duration: channel.follower_mode_duration,
    slow_mode: channel.slow_mode > 0,
    slow_mode_wait_time: channel.slow_mode > 0 ? channel.slow_mode : null,
    subscriber_mode: channel.subscriber_mode,
    unique_chat_mode: false,
  };
}

/** The EventSub event of the same settings: its duration fields carry their unit in the name. */
export function chatSettingsUpdateEvent(channel: SimAccount) {
  return {
    ...broadcaster(channel),
    emote_mode: channel.emote_mode,
    follower_mode: channel.follower_mode_duration !== null,
    follower_mode_duration_minutes: channel.follower_mode_duration,
    slow_mode: channel.slow_mode > 0,
    slow_mode_wait_time_seconds: channel.slow_mode > 0 ? channel.slow_mode : null,
    subscriber_mode: channel.subscriber_mode,
    unique_chat_mode: false,
  };
}

export const NOTICE_TYPES = ["sub", "resub", "sub_gift", "community_sub_gift", "raid", "announcement"] as const;
export type NoticeType = (typeof NOTICE_TYPES)[number];

export interface NoticeInput {
  channel: SimAccount;
  chatter: SimAccount;
  noticeType: NoticeType;
  /** The chatter's own words: a resub's message, an announcement's text. */
  text: string;
  /** Months for a resub, gifts for a community gift, raiders for a raid. */
  count: number;
  /** The gift's recipient, for a sub gift. */
  recipient: SimAccount | null;
  /** An announcement's colour: PRIMARY, BLUE, GREEN, ORANGE or PURPLE. */
  color: string;
}

const TIER = "1000";

/**
 * A channel.chat.notification event. Every kind-specific object is present and null
 * except the one of `notice_type`, as the service sends them.
 */
export function notificationEvent(world: World, input: NoticeInput) {
  const { channel, chatter, noticeType, count, recipient } = input;
  const name = chatter.display_name;
  const fragments: Fragment[] =
    input.text === "" ? [] : fragmentsFor(world, emotesUsableIn(world, channel), input.text).fragments;
  const kinds: Record<string, unknown> = {
    sub: null,
    resub: null,
    sub_gift: null,
    community_sub_gift: null,
    gift_paid_upgrade: null,
    prime_paid_upgrade: null,
    pay_it_forward: null,
    raid: null,
    unraid: null,
    announcement: null,
    bits_badge_tier: null,
    charity_donation: null,
    shared_chat_sub: null,
    shared_chat_resub: null,
    shared_chat_sub_gift: null,
    shared_chat_community_sub_gift: null,
    shared_chat_gift_paid_upgrade: null,
    shared_chat_prime_paid_upgrade: null,
    shared_chat_pay_it_forward: null,
    shared_chat_raid: null,
    shared_chat_announcement: null,
  };
  let systemMessage = "";
  switch (noticeType) {
    case "sub":
      kinds.sub = { sub_tier: TIER, is_prime: false, duration_months: 1 };
      systemMessage = `${name} subscribed at Tier 1.`;
      break;
    case "resub":
      kinds.resub = {
        cumulative_months: count,
        duration_months: 1,
        streak_months: null,
        sub_tier: TIER,
        is_prime: false,
        is_gift: false,
        gifter_is_anonymous: null,
        gifter_user_id: null,
        gifter_user_name: null,
        gifter_user_login: null,
      };
      systemMessage = `${name} subscribed at Tier 1. They've subscribed for ${count} months!`;
      break;
    case "sub_gift": {
      const to = recipient ?? channel;
      kinds.sub_gift = {
        duration_months: 1,
        cumulative_total: null,
        recipient_user_id: to.id,
        recipient_user_name: to.display_name,
        recipient_user_login: to.login,
        sub_tier: TIER,
        community_gift_id: null,
      };
      systemMessage = `${name} gifted a Tier 1 sub to ${to.display_name}!`;
      break;
    }
    case "community_sub_gift":
      kinds.community_sub_gift = { id: randomUUID(), total: count, sub_tier: TIER, cumulative_total: null };
      systemMessage = `${name} is gifting ${count} Tier 1 Subs to ${channel.display_name}'s community!`;
      break;
    case "raid":
      kinds.raid = {
        user_id: chatter.id,
        user_name: chatter.display_name,
        user_login: chatter.login,
        viewer_count: count,
        profile_image_url: "",
      };
      systemMessage = `${count} raiders from ${name} have joined!`;
      break;
    case "announcement":
      kinds.announcement = { color: input.color };
      break;
  }
  const badges: Badge[] = [];
  return {
    ...broadcaster(channel),
    source_broadcaster_user_id: null,
    source_broadcaster_user_login: null,
    source_broadcaster_user_name: null,
    chatter_user_id: chatter.id,
    chatter_user_login: chatter.login,
    chatter_user_name: chatter.display_name,
    chatter_is_anonymous: false,
    color: chatter.color,
    badges,
    source_badges: null,
    system_message: systemMessage,
    message_id: randomUUID(),
    source_message_id: null,
    message: { text: input.text, fragments },
    notice_type: noticeType,
    ...kinds,
  };
}
