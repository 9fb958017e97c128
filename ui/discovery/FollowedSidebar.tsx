// PLACEHOLDER until the followed sidebar lands.
export interface FollowedSidebarProps {
  isOpen: boolean;
  onClose: () => void;
}

export function FollowedSidebar(_props: FollowedSidebarProps) {
  return null;
}
