#include "platform/windows/shell_url_opener.hpp"

// <windows.h> first, the others build on its definitions.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "bridge/opener_scope.hpp"
#include "platform/windows/wide.hpp"

namespace panelora::platform::windows {

ShellUrlOpener::ShellUrlOpener()
    : shell_([](const std::wstring& url) {
        return reinterpret_cast<std::intptr_t>(
            ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
      }) {}

Result<void> ShellUrlOpener::open(const std::string& url) {
  // A path, a program's name or a file: URL would be started or opened by the shell.
  if (!bridge::opener_allows(url)) return Error{"Refused to open " + url};
  const std::intptr_t result = shell_(to_wide(url));
  if (result <= 32) {
    return windows_error("Failed to open " + url, static_cast<DWORD>(GetLastError()));
  }
  return {};
}

}  // namespace panelora::platform::windows
