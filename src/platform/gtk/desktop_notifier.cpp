#include "platform/gtk/desktop_notifier.hpp"

#include <array>
#include <string>

#include "platform/gtk/glib_ptr.hpp"
#include "util/log.hpp"

namespace panelora::platform {

void DesktopNotifier::go_live(const bridge::GoLiveNotice& notice) {
  if (!app_) {
    log::warning("A go-live notification came before the application was up; dropped");
    return;
  }
  GObjectPtr<GNotification> notification(
      g_notification_new((notice.display_name + " is live").c_str()));
  std::string body = notice.title;
  if (!notice.game.empty()) body += (body.empty() ? "" : "\n") + notice.game;
  if (!body.empty()) g_notification_set_body(notification.get(), body.c_str());
  GObjectPtr<GIcon> icon(g_themed_icon_new(g_application_get_application_id(app_)));
  g_notification_set_icon(notification.get(), icon.get());
  // The notification itself brings the window forward; its buttons add the channel
  // (the same action a later start uses to hand channels over) or only close it.
  g_notification_set_default_action(notification.get(), "app.show-window");
  const std::array<const gchar*, 2> logins = {notice.login.c_str(), nullptr};
  g_notification_add_button_with_target_value(
      notification.get(), "Add to wall", "app.open-channels", g_variant_new_strv(logins.data(), 1));
  g_notification_add_button(notification.get(), "Dismiss", "app.dismiss-notification");
  // One per channel: a newer one for the same channel takes the older one's place.
  g_application_send_notification(app_, ("go-live-" + notice.login).c_str(), notification.get());
}

}  // namespace panelora::platform
