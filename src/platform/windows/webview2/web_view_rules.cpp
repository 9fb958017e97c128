#include "platform/windows/webview2/web_view_rules.hpp"

#include <chrono>

#include "bridge/command_router.hpp"
#include "bridge/opener_scope.hpp"
#include "cli/channel_args.hpp"
#include "platform/windows/webview2/com_handler.hpp"
#include "platform/windows/wide.hpp"
#include "util/log.hpp"

namespace panelora::platform::windows {
namespace {

template <typename Source, typename Getter>
std::optional<std::string> read_string(Source* source, Getter getter) {
  CoString text;
  if (!source || FAILED((source->*getter)(text.put()))) return std::nullopt;
  return to_utf8(text.get());
}

void hand_to_opener(WebViewRules& rules, std::string_view uri) {
  const auto allowed = bridge::opener_url(uri, bridge::OpenerSource::kFrame);
  if (!allowed || !rules.opener) return;
  if (auto opened = rules.opener->open(*allowed); !opened) {
    log::warning("Could not open a link: " + opened.error());
  }
}

}  // namespace

std::optional<std::string> bridge_message(ICoreWebView2* view,
                                          ICoreWebView2WebMessageReceivedEventArgs* args,
                                          std::string_view origin) {
  const auto source = read_string(args, &ICoreWebView2WebMessageReceivedEventArgs::get_Source);
  if (!source || !bridge::is_app_url(*source, origin)) return std::nullopt;
  const auto shown = read_string(view, &ICoreWebView2::get_Source);
  if (!shown || !bridge::bridge_answers(*shown, origin)) return std::nullopt;
  // A message that is not a string (postMessage of an object) is not ours.
  CoString text;
  if (FAILED(args->TryGetWebMessageAsString(text.put()))) return std::nullopt;
  // Each UTF-16 unit is at least one byte of UTF-8, so a text longer than the limit
  // in units is past it in bytes too: dropped before it is converted, as the router
  // would refuse it without an id to answer.
  if (std::wstring_view(text.get()).size() > bridge::kMaxInvokeBytes) {
    log::warning("Dropped a command call larger than the bridge takes");
    return std::nullopt;
  }
  return to_utf8(text.get());
}

void on_navigation_starting(WebViewRules& rules, ICoreWebView2NavigationStartingEventArgs* args) {
  const auto uri = read_string(args, &ICoreWebView2NavigationStartingEventArgs::get_Uri);
  if (!uri) {
    args->put_Cancel(TRUE);
    return;
  }
  if (bridge::navigation_verdict(*uri) == bridge::NavigationVerdict::kIgnore) {
    args->put_Cancel(TRUE);
    return;
  }
  BOOL user = FALSE;
  if (FAILED(args->get_IsUserInitiated(&user))) user = FALSE;
  switch (bridge::main_frame_verdict(*uri, rules.origin, rules.showing_error_page)) {
    case bridge::MainFrameVerdict::kAllow:
      return;
    case bridge::MainFrameVerdict::kRefuse:
      args->put_Cancel(TRUE);
      return;
    case bridge::MainFrameVerdict::kRefuseAndOpen: {
      args->put_Cancel(TRUE);
      if (!user) return;
      const auto now = bridge::HandOverGate::Clock::now();
      rules.hand_over.user_navigated(*uri, now);
      if (rules.hand_over.admit(*uri, now)) hand_to_opener(rules, *uri);
      return;
    }
  }
}

void on_frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  const auto uri = read_string(args, &ICoreWebView2NavigationStartingEventArgs::get_Uri);
  if (!uri || bridge::navigation_verdict(*uri) == bridge::NavigationVerdict::kIgnore) {
    args->put_Cancel(TRUE);
  }
}

void on_new_window_requested(WebViewRules& rules, ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Handled without a new view: the SDK opens no window at all.
  args->put_Handled(TRUE);
  const auto uri = read_string(args, &ICoreWebView2NewWindowRequestedEventArgs::get_Uri);
  if (!uri) return;
  BOOL user = FALSE;
  if (FAILED(args->get_IsUserInitiated(&user))) user = FALSE;
  if (auto hand_over = bridge::new_window_hand_over(*uri, user != FALSE)) {
    hand_to_opener(rules, *hand_over);
  }
}

void on_download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
  args->put_Cancel(TRUE);
  args->put_Handled(TRUE);
}

std::vector<std::string> handed_over_items(const std::vector<std::string>& arguments,
                                           std::size_t& refused) {
  std::vector<std::string> items;
  refused = 0;
  for (const auto& argument : arguments) {
    auto item = items.size() < cli::kMaxChannelArgs ? cli::launch_item(argument) : std::nullopt;
    if (item) {
      items.push_back(std::move(*item));
    } else {
      ++refused;
    }
  }
  return items;
}

}  // namespace panelora::platform::windows
