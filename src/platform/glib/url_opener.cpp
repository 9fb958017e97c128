#include "platform/glib/url_opener.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/glib/glib_ptr.hpp"

namespace panelora::platform {

Result<void> GioUrlOpener::open(const std::string& url, const std::optional<std::string>& with) {
  GError* raw_error = nullptr;
  if (!with) {
    const bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error);
    GErrorPtr error(raw_error);
    if (!ok) return Error{"Failed to open " + url + ": " + message_of(error.get())};
    return {};
  }
  // `with` may only name an installed application; it is never run as a command
  // line, so the page cannot start an arbitrary program.
  std::string id = *with;
  if (!id.ends_with(".desktop")) id += ".desktop";
  if (id.find('/') != std::string::npos) return Error{"No application named " + *with};
  GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new(id.c_str()));
  if (!info) return Error{"No application named " + *with};
  GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
  const bool ok = g_app_info_launch_uris(G_APP_INFO(info.get()), &uris, nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (!ok)
    return Error{"Failed to open " + url + " with " + *with + ": " + message_of(error.get())};
  return {};
}

}  // namespace panelora::platform
