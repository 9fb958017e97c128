// The channel of someone seen in chat, as the wall keeps channels: who they are and
// whether and what they stream now, for the user card's "Open channel".
import { helixFetch, type HelixClient } from "../../lib/helix";
import { firstHelixRecord, readJson, stringOr } from "../../lib/json";
import type { Channel } from "../../lib/types";

/** The channel of the user `userId`; null when Helix does not know them. Rejects when Helix does not answer. */
export async function lookUpUserChannel(userId: string, fetchHelix: HelixClient = helixFetch): Promise<Channel | null> {
  const [userAnswer, streamAnswer] = await Promise.all([
    fetchHelix("/helix/users", { query: { id: userId } }),
    fetchHelix("/helix/streams", { query: { user_id: userId } }),
  ]);
  if (!userAnswer.ok || !streamAnswer.ok)
    throw new Error(`Helix answered ${userAnswer.ok ? streamAnswer.status : userAnswer.status}`);
  const user = firstHelixRecord(await readJson(userAnswer));
  const stream = firstHelixRecord(await readJson(streamAnswer));
  const login = stringOr(user?.login);
  if (user === null || stringOr(user.id) !== userId || login === "") return null;
  const live = stream !== null && stream.type === "live";
  return {
    id: userId,
    broadcaster_login: login.toLowerCase(),
    display_name: stringOr(user.display_name, login),
    thumbnail_url: stringOr(user.profile_image_url),
    is_live: live,
    game_name: live ? stringOr(stream.game_name) : "",
    title: live ? stringOr(stream.title) : "",
  };
}
