#pragma once
// Desktop notifications the page asks for. Everything in a notice comes from Twitch
// through the page, so the router checks and trims it before it gets here.
#include <cstddef>
#include <string>
#include <string_view>

namespace panelora::bridge {

struct GoLiveNotice {
  std::string login;  // a channel login, already checked
  std::string display_name;
  std::string title;
  std::string game;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void go_live(const GoLiveNotice& notice) = 0;
};

// Text from outside, fit for a notification: no control characters (a line break
// stays), no angle brackets (some notification servers read markup), and not more
// than `max_bytes` (cut at a character boundary).
std::string notification_text(std::string_view text, std::size_t max_bytes);

}  // namespace panelora::bridge
