#include "platform/windows/app_folders.hpp"

// <windows.h> first, the others build on its definitions.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include "platform/windows/wide.hpp"

namespace panelora::platform {

Result<std::filesystem::path> user_data_dir() {
  PWSTR raw = nullptr;
  // KF_FLAG_CREATE: a fresh profile may not have the folder yet.
  const HRESULT result =
      SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &raw);
  std::filesystem::path path;
  if (SUCCEEDED(result) && raw != nullptr) path = raw;
  CoTaskMemFree(raw);
  if (FAILED(result)) {
    return windows::windows_error("Failed to find the application data folder",
                                  static_cast<DWORD>(result));
  }
  return path;
}

Result<std::filesystem::path> user_config_file() {
  auto data = user_data_dir();
  if (!data) return data.error_value();
  return data.value() / "panelora" / "panelora.conf";
}

}  // namespace panelora::platform
