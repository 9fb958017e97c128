/*
 * Copies GLib's own string into a path, so nothing is freed.
 */
#include "platform/gtk/user_dirs.hpp"

#include <glib.h>

namespace panelora::platform {

std::filesystem::path user_data_dir() { return g_get_user_data_dir(); }

}  // namespace panelora::platform
