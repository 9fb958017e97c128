#include "platform/windows/webview2/tray_notifier.hpp"

#include <cwchar>

#include "platform/windows/webview2/sdk.hpp"
#include "platform/windows/wide.hpp"

namespace panelora::platform::windows {
namespace {

constexpr UINT kIconId = 1;

NOTIFYICONDATAW icon_data(void* window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = static_cast<HWND>(window);
  data.uID = kIconId;
  data.uVersion = NOTIFYICON_VERSION_4;
  return data;
}

template <std::size_t N>
void copy_into(wchar_t (&field)[N], const std::wstring& text) {
  const std::wstring fitted = fit_to_field(text, N);
  std::wmemcpy(field, fitted.c_str(), fitted.size() + 1);
}

}  // namespace

std::wstring fit_to_field(std::wstring_view text, std::size_t capacity) {
  if (capacity == 0) return {};
  std::size_t length = std::min(text.size(), capacity - 1);
  // A high surrogate left at the end would stand without its pair.
  if (length > 0 && length < text.size() && text[length - 1] >= 0xD800 &&
      text[length - 1] < 0xDC00) {
    --length;
  }
  return std::wstring(text.substr(0, length));
}

TrayNotifier::~TrayNotifier() {
  if (icon_added_) {
    auto data = icon_data(window_);
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
}

void TrayNotifier::attach(void* window, AddToWall add_to_wall) {
  window_ = window;
  add_to_wall_ = std::move(add_to_wall);
}

void TrayNotifier::go_live(const bridge::GoLiveNotice& notice) {
  if (!window_) return;
  auto data = icon_data(window_);
  data.uFlags = NIF_INFO | NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kIconMessage;
  data.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  copy_into(data.szTip, L"Panelora");
  // The router has checked and trimmed every field; the balloon's own limits apply.
  copy_into(data.szInfoTitle, to_wide(notice.display_name + " is live"));
  std::string body = notice.title;
  if (!notice.game.empty()) body += "\n" + notice.game;
  body += "\nClick to add to the wall";
  copy_into(data.szInfo, to_wide(body));
  data.dwInfoFlags = NIIF_INFO | NIIF_RESPECT_QUIET_TIME;
  if (!icon_added_) {
    icon_added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    if (icon_added_) Shell_NotifyIconW(NIM_SETVERSION, &data);
  } else {
    Shell_NotifyIconW(NIM_MODIFY, &data);
  }
  shown_login_ = notice.login;
}

bool TrayNotifier::handle(unsigned message, std::uintptr_t, std::intptr_t lparam) {
  if (message != kIconMessage) return false;
  // Version 4 puts the event in the low word of lParam.
  if (LOWORD(lparam) == NIN_BALLOONUSERCLICK && !shown_login_.empty() && add_to_wall_) {
    add_to_wall_(shown_login_);
    shown_login_.clear();
  }
  return true;
}

}  // namespace panelora::platform::windows
