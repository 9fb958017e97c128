#pragma once
// The WebView2 loader: WebView2Loader.dll from the SDK, installed beside
// panelora.exe and loaded from there by its full path (never through the DLL
// search path, where a file dropped in the working folder could stand in for it).
// It finds the installed Evergreen runtime and creates the environment.
#include <optional>
#include <string>

#include "platform/windows/webview2/sdk.hpp"
#include "util/result.hpp"

namespace panelora::platform::windows {

class WebView2Runtime {
 public:
  // Loads the loader beside the program; fails when it is not there.
  static Result<WebView2Runtime> load();

  // The installed runtime's version, or nullopt when no runtime is installed.
  [[nodiscard]] std::optional<std::wstring> installed_version() const;

  // Starts creating the environment with its user data in `user_data_folder`.
  HRESULT create_environment(
      const std::wstring& user_data_folder,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

 private:
  using CreateEnvironment =
      HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  using VersionString = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

  CreateEnvironment create_ = nullptr;
  VersionString version_ = nullptr;
};

// Where the runtime is to be had, as the missing-runtime dialog tells the user.
inline constexpr std::wstring_view kRuntimeDownloadPage =
    L"https://developer.microsoft.com/microsoft-edge/webview2/";

// "Panelora needs the Microsoft Edge WebView2 Runtime", with where to get it.
std::wstring missing_runtime_text();

// %LOCALAPPDATA%\Panelora: the web view's profile (caches, storage), which belongs
// to this machine and does not roam.
Result<std::wstring> web_view_data_folder();

// The folder panelora.exe is in.
std::wstring program_folder();

}  // namespace panelora::platform::windows
