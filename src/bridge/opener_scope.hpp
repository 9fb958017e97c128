#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/url_opener.hpp"

namespace panelora::bridge {

// The URLs the page may hand to the system opener: "mailto:" and "tel:" URLs and
// any http or https URL, none with control characters. Everything else (file:,
// javascript:, custom schemes) is refused, so a page can never make the system
// open a local file or program.
bool opener_allows(std::string_view url);

// Where a hand-over comes from. Only the app page's own top frame reaches the
// bridge; everything a frame does (a player's link, an ad's window.open, a
// navigation WebKit does not say the frame of) is a frame's.
enum class OpenerSource { kAppPage, kFrame };

// The URL as it goes to the system's opener, or nullopt when it may not go. A frame
// hands over http(s) only; mailto: and tel: come from the app page alone, and a
// mailto: loses every header field but to, cc, bcc, subject and body (a mail
// client would attach a local file named by "attach=").
std::optional<std::string> opener_url(std::string_view url, OpenerSource source);

// "mailto:<to>?<fields>" with only the to, cc, bcc, subject and body fields kept (by
// name, matched after percent-decoding and ignoring case), in their order; the
// fragment is dropped. Expects a URL that `opener_allows`.
std::string mailto_with_safe_fields(std::string_view url);

// The system opener behind a budget: a few hand-overs at once, then one every
// `kRefill`. Every way to the system's opener (the bridge, links in frames,
// refused navigations) goes through one of these, so nothing on the page, and no
// player, can open tab after tab or mail after mail.
class RateLimitedOpener final : public UrlOpener {
 public:
  using Clock = std::chrono::steady_clock;
  // A user clicking a few links in a row is served at once.
  static constexpr int kBurst = 3;
  static constexpr Clock::duration kRefill = std::chrono::seconds(2);

  explicit RateLimitedOpener(UrlOpener& inner, std::function<Clock::time_point()> now = Clock::now);
  Result<void> open(const std::string& url) override;

 private:
  UrlOpener& inner_;
  std::function<Clock::time_point()> now_;
  Clock::duration credit_;  // time's worth of hand-overs, at most kBurst * kRefill
  std::optional<Clock::time_point> last_;
};

}  // namespace panelora::bridge
