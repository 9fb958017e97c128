// The chat client's three Helix requests: sending a message, and creating and
// deleting the EventSub subscription that carries one channel's chat to the page's
// socket. Each builds its request and turns the answer into an outcome; what to
// record or report is the client's business.
import type { HelixClient } from "../../lib/helix";
import { firstHelixRecord, isObject, nonEmptyString, readJson, scalarText } from "../../lib/json";
import { CHAT_SUBSCRIPTION_TYPE } from "./eventSubFrames";

/** Reported for a refused or dropped message whose answer gives no reason. */
export const SEND_FAILED = "Failed to send message";

export type SendOutcome =
  | { kind: "sent" }
  /** Helix refused the request, or accepted it and its chat filters dropped the message. */
  | { kind: "refused"; message: string };

export type SubscriptionOutcome =
  | { kind: "created"; id: string }
  /** Helix refused because it already holds this subscription. */
  | { kind: "exists" }
  /** Any other refusal, with its `message` when it has one and the whole body for the log. */
  | { kind: "refused"; message: string | null; body: unknown }
  /** Nothing to act on: the request failed, or the answer could not be read. */
  | { kind: "failed"; error: unknown };

export type DeletionOutcome = { kind: "answered" } | { kind: "failed"; error: unknown };

function messageOf(body: unknown): string | null {
  return isObject(body) ? nonEmptyString(body.message) : null;
}

/**
 * POST /helix/chat/messages. Rejects when the request itself fails or a refusal's
 * body cannot be read: those reach the sender unchanged.
 */
export async function sendChatMessage(
  helix: HelixClient,
  token: string,
  message: { broadcasterId: string; senderId: string; text: string; replyParentId?: string },
): Promise<SendOutcome> {
  const json: Record<string, string> = {
    broadcaster_id: message.broadcasterId,
    sender_id: message.senderId,
    message: message.text,
  };
  if (message.replyParentId) json.reply_parent_message_id = message.replyParentId;
  const response = await helix("/helix/chat/messages", { method: "POST", json, token });
  if (!response.ok) return { kind: "refused", message: messageOf(await readJson(response)) ?? SEND_FAILED };
  // Helix answers 200 for a message that its chat filters dropped and says so in
  // the body; reporting that as success would hide why nothing appeared.
  let body: unknown;
  try {
    body = await readJson(response);
  } catch {
    return { kind: "sent" };
  }
  const first = firstHelixRecord(body);
  if (first !== null && first.is_sent === false) {
    const reason = isObject(first.drop_reason) ? messageOf(first.drop_reason) : null;
    return { kind: "refused", message: reason ?? SEND_FAILED };
  }
  return { kind: "sent" };
}

/** POST /helix/eventsub/subscriptions for one chat type (its messages by default) of a channel on the given socket session. Never rejects. */
export async function createChatSubscription(
  helix: HelixClient,
  token: string,
  subscription: { broadcasterId: string; userId: string; sessionId: string },
  type: string = CHAT_SUBSCRIPTION_TYPE,
): Promise<SubscriptionOutcome> {
  try {
    const response = await helix("/helix/eventsub/subscriptions", {
      method: "POST",
      json: {
        type,
        version: "1",
        condition: { broadcaster_user_id: subscription.broadcasterId, user_id: subscription.userId },
        transport: { method: "websocket", session_id: subscription.sessionId },
      },
      token,
    });
    const body = await readJson(response);
    if (response.ok) {
      // Without its id the subscription could never be deleted again.
      const id = scalarText(firstHelixRecord(body)?.id);
      if (id === "") throw new Error("Subscription response without data");
      return { kind: "created", id };
    }
    const message = messageOf(body);
    if (message !== null && message.includes("already exists")) return { kind: "exists" };
    return { kind: "refused", message, body };
  } catch (error) {
    return { kind: "failed", error };
  }
}

/** DELETE /helix/eventsub/subscriptions; whatever Helix answers, the subscription is no longer the page's. Never rejects. */
export async function deleteChatSubscription(
  helix: HelixClient,
  token: string,
  subscriptionId: string,
): Promise<DeletionOutcome> {
  try {
    await helix("/helix/eventsub/subscriptions", { method: "DELETE", query: { id: subscriptionId }, token });
    return { kind: "answered" };
  } catch (error) {
    return { kind: "failed", error };
  }
}
