#pragma once
// Desktop notifications through the GTK application (GNotification): the desktop's
// own service shows them, GNOME's or any freedesktop.org notification server. With
// none running, sending one fails quietly and nothing else changes.
#include <gio/gio.h>

#include "bridge/notifier.hpp"

namespace panelora::platform {

class DesktopNotifier : public bridge::Notifier {
 public:
  // The application that sends them, once it exists; until then notices are dropped.
  void attach(GApplication* app) { app_ = app; }
  void go_live(const bridge::GoLiveNotice& notice) override;

 private:
  GApplication* app_ = nullptr;
};

}  // namespace panelora::platform
