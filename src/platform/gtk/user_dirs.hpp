#pragma once
#include <filesystem>

namespace panelora::platform {

// The user's data folder ($XDG_DATA_HOME, else ~/.local/share) as GLib resolves it.
std::filesystem::path user_data_dir();

}  // namespace panelora::platform
