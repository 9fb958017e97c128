#include "platform/windows/webview2/web_view_rules.hpp"

#include <chrono>
#include <memory>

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

template <typename Interface, typename Callable>
ComPtr<Interface> handler(Callable callable) {
  return ComPtr<Interface>(make_handler<Interface>(std::move(callable)));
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

void add_view_events(ICoreWebView2* view, const ViewEvents& given) {
  // Shared by the handlers, which the view holds until it closes.
  auto events = std::make_shared<ViewEvents>(given);
  EventRegistrationToken token;
  view->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler>(
          [events, logged = false](ICoreWebView2* sender,
                                   ICoreWebView2WebMessageReceivedEventArgs* args) mutable {
            auto text = bridge_message(sender, args, events->rules->origin);
            if (!text) {
              if (!logged) log::warning("Ignored a message that did not come from the app page");
              logged = true;
              return S_OK;
            }
            if (events->message) events->message(std::move(*text));
            return S_OK;
          })
          .get(),
      &token);
  view->add_NavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler>(
          [events](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            on_navigation_starting(*events->rules, args);
            return S_OK;
          })
          .get(),
      &token);
  view->add_FrameNavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            on_frame_navigation_starting(args);
            return S_OK;
          })
          .get(),
      &token);
  view->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler>(
          [events](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            on_new_window_requested(*events->rules, args);
            return S_OK;
          })
          .get(),
      &token);
  view->add_PermissionRequested(
      handler<ICoreWebView2PermissionRequestedEventHandler>(
          [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            // Camera, microphone, location, notifications: the page needs none.
            args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
            return S_OK;
          })
          .get(),
      &token);
  view->add_ProcessFailed(
      handler<ICoreWebView2ProcessFailedEventHandler>(
          [events](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (SUCCEEDED(args->get_ProcessFailedKind(&kind)) &&
                kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
                events->page_process_ended) {
              events->page_process_ended();
            }
            return S_OK;
          })
          .get(),
      &token);
  ComPtr<ICoreWebView2_4> view4;
  if (SUCCEEDED(view->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(view4.put())))) {
    view4->add_DownloadStarting(
        handler<ICoreWebView2DownloadStartingEventHandler>(
            [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
              on_download_starting(args);
              return S_OK;
            })
            .get(),
        &token);
  } else {
    log::warning("This WebView2 runtime cannot refuse downloads; update it");
  }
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
