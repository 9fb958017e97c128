// The signed-in user's Twitch emotes for a picker or the completion: the page's
// cached catalogue, or one load of it (emoteCatalogue.ts).
import { useEffect, useState } from "react";
import { useAuth } from "../../session/AuthProvider";
import { loadEmoteCatalogue, peekEmoteCache, resetEmoteCache, type EmoteCategory, type EmoteLoaderDeps } from "./emoteCatalogue";

export interface TwitchEmotes {
  categories: EmoteCategory[];
  loading: boolean;
}

/** The catalogue for the signed-in user, in the channel `broadcasterId` (if any); one loader per open picker. */
export function useTwitchEmotes(deps?: EmoteLoaderDeps, broadcasterId: string | null = null): TwitchEmotes {
  const { accessToken, user } = useAuth();
  const [categories, setCategories] = useState<EmoteCategory[]>([]);
  const [loading, setLoading] = useState(true);

  const userItems = user ? ["user:", user.id] : ["user:"];
  console.log("useTwitchEmotes - accessToken:", Boolean(accessToken), ...userItems);

  useEffect(() => {
    console.log("useTwitchEmotes effect - accessToken:", Boolean(accessToken), ...(user ? ["user:", user.id] : ["user:"]));
    if (!accessToken || !user) {
      console.log("useTwitchEmotes - missing credentials, skipping fetch");
      setLoading(false);
      setCategories([]);
      return;
    }
    const owner = peekEmoteCache().userId;
    if (owner !== null && owner !== user.id) {
      console.log("useTwitchEmotes - user changed, clearing cache");
      resetEmoteCache();
    }
    const cache = peekEmoteCache();
    if (cache.categories && cache.categories.length > 0 && cache.userId === user.id && cache.broadcasterId === broadcasterId) {
      console.log("useTwitchEmotes - using cached categories:", cache.categories.length);
      setCategories(cache.categories);
      setLoading(false);
      return;
    }
    // A load is never cancelled (its result still fills the cache), but once this
    // loader is gone or has moved on to other credentials it no longer owns the state.
    let current = true;
    console.log("useTwitchEmotes - starting fetch, Client-Id:", "present");
    setLoading(true);
    void loadEmoteCatalogue(accessToken, user.id, deps, broadcasterId).then((result) => {
      if (!current) return;
      setCategories(result);
      setLoading(false);
    });
    return () => {
      current = false;
    };
    // `deps` is a test seam, fixed for the life of a loader.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [accessToken, user, broadcasterId]);

  return { categories, loading };
}
