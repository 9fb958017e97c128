// The header's menu and the dialogs it opens. A new action is one more item in
// the list below (and, if it opens a dialog, one more case).
import { useState } from "react";
import { buildCarriesPlaceholder } from "../session/clientId";
import { AboutDialog } from "./AboutDialog";
import { ClientIdDialog } from "./ClientIdDialog";
import { HeaderMenu, type HeaderMenuItem } from "./HeaderMenu";

type OpenDialog = "client-id" | "about" | null;

export function AppMenu() {
  const [dialog, setDialog] = useState<OpenDialog>(null);

  const items: HeaderMenuItem[] = [
    ...(buildCarriesPlaceholder ? [{ id: "client-id", label: "Twitch client ID…", onSelect: () => setDialog("client-id") }] : []),
    { id: "about", label: "About Panelora", onSelect: () => setDialog("about") },
  ];

  const close = () => setDialog(null);
  return (
    <>
      <HeaderMenu items={items} />
      {dialog === "about" && <AboutDialog onClose={close} />}
      {dialog === "client-id" && <ClientIdDialog onClose={close} />}
    </>
  );
}
