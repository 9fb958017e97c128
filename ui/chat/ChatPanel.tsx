// PLACEHOLDER until the chat panel lands.
export interface ChatPanelProps {
  channel: string;
  broadcasterId: string;
  compact?: boolean;
  hideHeader?: boolean;
}

export function ChatPanel(_props: ChatPanelProps) {
  return null;
}
