/*
 * Launches the URL's default handler through GIO and turns a failure into an Error carrying the
 * URL and GLib's reason.
 */
#include "platform/gtk/url_opener.hpp"

#include <gio/gio.h>

#include "platform/gtk/glib_ptr.hpp"

namespace panelora::platform {

Result<void> GioUrlOpener::open(const std::string& url) {
  GError* raw_error = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (!ok) return Error{"Failed to open " + url + ": " + message_of(error.get())};
  return {};
}

}  // namespace panelora::platform
