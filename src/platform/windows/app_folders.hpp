#pragma once
// Where the program keeps its files on Windows: the user's roaming application data
// (%APPDATA%, FOLDERID_RoamingAppData), the counterpart of $XDG_DATA_HOME and
// $XDG_CONFIG_HOME. Roaming, because the saved walls and the client ID are the
// user's choices and should follow them to another machine of their domain; the web
// view's caches belong under FOLDERID_LocalAppData instead (docs/windows.md).
#include <filesystem>

#include "util/result.hpp"

namespace panelora::platform {

// %APPDATA% as the shell knows it (not the environment variable, which anyone
// starting the program can set).
Result<std::filesystem::path> user_data_dir();

// %APPDATA%\panelora\panelora.conf.
Result<std::filesystem::path> user_config_file();

}  // namespace panelora::platform
