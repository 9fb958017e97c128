#include "platform/windows/webview2/runtime.hpp"

#include "platform/windows/webview2/com_handler.hpp"
#include "platform/windows/webview2/sdk.hpp"
#include "platform/windows/wide.hpp"

namespace panelora::platform::windows {

std::wstring program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/"));
}

Result<WebView2Runtime> WebView2Runtime::load() {
  const std::wstring path = program_folder() + L"\\WebView2Loader.dll";
  // Its own dependencies from the system folder only.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return last_error("cannot load " + to_utf8(path));
  WebView2Runtime runtime;
  runtime.create_ = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  runtime.version_ = reinterpret_cast<VersionString>(reinterpret_cast<void*>(
      GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  if (!runtime.create_ || !runtime.version_) {
    return Error{to_utf8(path) + " is not the WebView2 loader"};
  }
  return runtime;
}

std::optional<std::wstring> WebView2Runtime::installed_version() const {
  CoString version;
  if (FAILED(version_(nullptr, version.put())) || version.empty()) return std::nullopt;
  return std::wstring(version.get());
}

HRESULT WebView2Runtime::create_environment(
    const std::wstring& user_data_folder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const {
  return create_(nullptr, user_data_folder.c_str(), nullptr, done);
}

std::wstring missing_runtime_text() {
  return L"Panelora needs the Microsoft Edge WebView2 Runtime\n\n"
         L"Windows 11 and up-to-date Windows 10 have it already. Install the "
         L"Evergreen runtime from Microsoft's WebView2 page, then start Panelora again:\n\n" +
         std::wstring(kRuntimeDownloadPage);
}

Result<std::wstring> web_view_data_folder() {
  PWSTR raw = nullptr;
  const HRESULT status = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &raw);
  std::wstring base = raw ? raw : L"";
  CoTaskMemFree(raw);
  if (FAILED(status))
    return windows_error("cannot find the local application data folder",
                         static_cast<DWORD>(status));
  return base + L"\\Panelora";
}

}  // namespace panelora::platform::windows
