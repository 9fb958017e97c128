#pragma once
// Go-live notifications on Windows: a balloon from the program's icon in the
// notification area. Clicking the balloon is its "Add to wall": the channel goes
// to the launch queue as a handed-over channel would.
#include <functional>
#include <string>
#include <string_view>

#include "bridge/notifier.hpp"

namespace panelora::platform::windows {

// `text` cut to fit a fixed field of `capacity` UTF-16 units with its terminator,
// never between the two halves of a surrogate pair.
std::wstring fit_to_field(std::wstring_view text, std::size_t capacity);

class TrayNotifier final : public bridge::Notifier {
 public:
  using AddToWall = std::function<void(const std::string& login)>;
  TrayNotifier() = default;
  ~TrayNotifier() override;
  TrayNotifier(const TrayNotifier&) = delete;
  TrayNotifier& operator=(const TrayNotifier&) = delete;

  // The window that owns the icon; notices before it is attached are dropped.
  void attach(void* window, AddToWall add_to_wall);
  void go_live(const bridge::GoLiveNotice& notice) override;
  // The window procedure hands the icon's messages here; true when they were ours.
  bool handle(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

  static constexpr unsigned kIconMessage = 0x8000 + 2;  // WM_APP + 2

 private:
  void* window_ = nullptr;
  bool icon_added_ = false;
  std::string shown_login_;  // the channel of the balloon up now
  AddToWall add_to_wall_;
};

}  // namespace panelora::platform::windows
