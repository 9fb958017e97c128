// The header's menu and the dialogs it opens. A new action is one more item in
// the list below (and, if it opens a dialog, one more case).
import { useState } from "react";
import { useLaunch } from "../launch/LaunchChannels";
import { CopyWallDialog, OpenWallDialog } from "../launch/WallTextDialogs";
import { buildCarriesPlaceholder } from "../session/clientId";
import { AboutDialog } from "./AboutDialog";
import { QUALITY_MODES, type QualityMode } from "../wall/player/qualityPolicy";
import { MUTED_CAPS, setMutedCap, setQualityMode } from "../wall/player/videoSettings";
import { useVideoSettings } from "../wall/player/useVideoSettings";
import { ClientIdDialog } from "./ClientIdDialog";
import { HeaderMenu, type HeaderMenuItem } from "./HeaderMenu";

type OpenDialog = "client-id" | "about" | "open-wall" | { copy: string | null } | null;

export function AppMenu() {
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const launch = useLaunch();
  const { qualityMode, mutedCapHeight } = useVideoSettings();

  const items: HeaderMenuItem[] = [
    // The wall's video quality; a tile's own pin still wins (its quality button).
    ...(Object.keys(QUALITY_MODES) as QualityMode[]).map((mode) => ({
      id: `quality-${mode}`,
      label: `Video: ${QUALITY_MODES[mode]}`,
      checked: qualityMode === mode,
      group: "video",
      onSelect: () => setQualityMode(mode),
    })),
    // Muted tiles are watched from the corner of an eye; a cap spares their decoding.
    ...(qualityMode === "fit"
      ? MUTED_CAPS.map((cap) => ({
          id: `muted-cap-${cap ?? "none"}`,
          label: cap === null ? "Muted tiles: no limit" : `Muted tiles: up to ${cap}p`,
          checked: mutedCapHeight === cap,
          group: "muted",
          onSelect: () => setMutedCap(cap),
        }))
      : []),
    ...(launch ? [{ id: "copy-wall", label: "Copy wall…", onSelect: () => setDialog({ copy: launch.currentWallText() }) }] : []),
    ...(launch ? [{ id: "open-wall", label: "Open wall…", onSelect: () => setDialog("open-wall") }] : []),
    ...(buildCarriesPlaceholder ? [{ id: "client-id", label: "Twitch client ID…", onSelect: () => setDialog("client-id") }] : []),
    { id: "about", label: "About Panelora", onSelect: () => setDialog("about") },
  ];

  const close = () => setDialog(null);
  return (
    <>
      <HeaderMenu items={items} />
      {dialog === "about" && <AboutDialog onClose={close} />}
      {dialog === "client-id" && <ClientIdDialog onClose={close} />}
      {launch && dialog === "open-wall" && <OpenWallDialog onOpen={launch.openWall} onClose={close} />}
      {typeof dialog === "object" && dialog !== null && <CopyWallDialog text={dialog.copy} onClose={close} />}
    </>
  );
}
