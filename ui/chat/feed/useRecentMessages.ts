// When a channel's chat opens, its last messages from the recent-messages service,
// put in front of the live ones by the feed ("Load recent messages", on by default).
import { useEffect } from "react";
import { useChatSettings } from "../settings/useChatSettings";
import { historySource } from "../../lib/settings";
import { fetchRecentMessages } from "./recentMessages";
import type { ChatFeed } from "./useChatFeed";

export function useRecentMessages(login: string, broadcasterId: string, addHistory: ChatFeed["addHistory"]): void {
  const [{ loadRecentMessages }] = useChatSettings();
  useEffect(() => {
    if (!loadRecentMessages || !addHistory || !broadcasterId) return;
    // A channel left (or the setting switched off) before the answer came takes none of it.
    let wanted = true;
    void fetchRecentMessages(login, broadcasterId).then((history) => {
      if (wanted && history !== null && history.messages.length > 0) addHistory(history.messages, historySource);
    });
    return () => {
      wanted = false;
    };
  }, [login, broadcasterId, addHistory, loadRecentMessages]);
}
