#include "platform/gtk/main_window.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <csignal>
#include <memory>
#include <optional>

#include "bridge/main_frame_policy.hpp"
#include "bridge/opener_scope.hpp"
#include "bridge/scripts.hpp"
#include "cli/channel_args.hpp"
#include "config/window_state.hpp"
#include "platform/gtk/desktop_notifier.hpp"
#include "platform/gtk/glib_ptr.hpp"
#include "platform/gtk/shell_test_hooks.hpp"
#include "util/log.hpp"

namespace panelora::platform {
namespace {

// How long after the page's first load start-up counts as settled: the login screen
// or the wall's skeleton is drawn by then (the page waits for the keyring longer only
// when it is slow, and then draws little meanwhile).
constexpr guint kStartUpSettledSeconds = 2;

struct Shell {
  explicit Shell(const ShellConfig& shell_config) : config(shell_config) {}
  const ShellConfig& config;
  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool server_ok = false;
  bool showing_error_page = false;
  // The address of the document the main frame shows now (set when a load commits);
  // the bridge answers only while it is the app's.
  std::string committed_uri;
  bridge::HandOverGate hand_over;
  bool settle_armed = false;
  SourceId settle_timer;
};

// Test builds: when each native step of start-up happened, for the startup benchmark.
void startup_step(Shell& shell, std::string_view step) {
  if (shell.config.test_hooks) shell.config.test_hooks->startup_step(step);
}

using UserScriptPtr = OwnedPtr<WebKitUserScript, webkit_user_script_unref>;

// Everything a frame hands over: http(s) only, and through the opener's budget.
void hand_to_opener(Shell& shell, std::string_view uri) {
  const auto allowed = bridge::opener_url(uri, bridge::OpenerSource::kFrame);
  if (!allowed || !shell.config.opener) return;
  auto opened = shell.config.opener->open(*allowed);
  if (!opened) log::warning(opened.error());
}

// For an address the main frame will not show: only one the user went to.
void hand_refused_to_opener(Shell& shell, const std::string& uri) {
  if (shell.hand_over.admit(uri, bridge::HandOverGate::Clock::now())) hand_to_opener(shell, uri);
}

// A URL from outside, fit for one log line: printable ASCII, and not too much of it.
std::string loggable(std::string_view uri) {
  constexpr size_t kMaxLogged = 200;
  std::string out;
  for (const char c : uri.substr(0, kMaxLogged)) {
    out += c >= 0x20 && c < 0x7f ? c : '?';
  }
  if (uri.size() > kMaxLogged) out += "...";
  return out;
}

// Never show a page from a port that another program holds: it would get the bridge
// and the tokens behind it.
void show_port_in_use(Shell& shell) {
  shell.showing_error_page = true;
  webkit_web_view_load_html(shell.view, bridge::port_in_use_page(shell.config.port).c_str(),
                            nullptr);
}

// Whether the app's server still holds every address of its port as the page loads
// again: where IPv6 loopback came up after the start, another program on [::1] would
// otherwise answer the reload, as the web view asks there first.
bool server_still_ours(Shell& shell) {
  if (!shell.config.server_holds_port) return true;
  auto held = shell.config.server_holds_port();
  if (!held) log::error("Unable to keep the server's port: " + held.error());
  return held.ok();
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      // Never a second window: links that ask for one (target "_blank", mostly from
      // the embedded players) open in the system's browser, on a user's click only.
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::string uri =
          webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      webkit_policy_decision_ignore(decision);
      if (auto hand_over =
              bridge::new_window_hand_over(uri, webkit_navigation_action_is_user_gesture(action))) {
        hand_to_opener(shell, *hand_over);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::string uri =
          webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (bridge::navigation_verdict(uri) == bridge::NavigationVerdict::kIgnore) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // Which frame this loads into is not known here (the decision is the same for
      // every frame); remember that the user asked for it, in case it turns out to be
      // the main frame's and is refused.
      if (webkit_navigation_action_is_user_gesture(action)) {
        shell.hand_over.user_navigated(uri, bridge::HandOverGate::Clock::now());
      }
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Subframes (the player hosts, the players, their ads) load normally; a
      // download they start is refused where every download is (on_download_started).
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const std::string uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      switch (bridge::main_frame_verdict(uri, shell.config.origin, shell.showing_error_page)) {
        case bridge::MainFrameVerdict::kAllow:
          if (!shell.showing_error_page && !server_still_ours(shell)) {
            webkit_policy_decision_ignore(decision);
            show_port_in_use(shell);
            return TRUE;
          }
          return FALSE;
        case bridge::MainFrameVerdict::kRefuseAndOpen:
          webkit_policy_decision_ignore(decision);
          hand_refused_to_opener(shell, uri);
          return TRUE;
        case bridge::MainFrameVerdict::kRefuse:
          webkit_policy_decision_ignore(decision);
          return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// No frame saves a file: not the app page (it never asks), and not a player, an ad
// or a page of the player host answering "Content-Disposition: attachment". WebKit
// would otherwise save it to the Downloads folder without asking anyone.
void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  log::warning("Refused a download: " + loggable(uri ? uri : ""));
  webkit_download_cancel(download);
}

// One bridge call from the relay. The reply is the complete reply message as JSON
// text; the relay hands it to the page unchanged.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  // Replies may come later (the token store answers asynchronously), so the reply
  // and the context its value is created in are kept alive until then.
  auto answer =
      [context = std::shared_ptr<JSCContext>(
           static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value))), g_object_unref),
       reply = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(reply),
                                                         webkit_script_message_reply_unref)](
          const std::string& text) {
        GObjectPtr<JSCValue> result(jsc_value_new_string(context.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply.get(), result.get());
      };

  // The relay already checks the origin; the committed document is checked again
  // here so that no other page can ever be answered. Not the view's current address:
  // that is the address being loaded, and a navigation that stalls would otherwise
  // cut the page off from the bridge until it ends.
  if (!bridge::bridge_answers(shell.committed_uri, shell.config.origin) ||
      !jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "Command bridge unavailable");
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  auto request = bridge::parse_invoke(text.get());
  if (!request) {
    webkit_script_message_reply_return_error_message(reply, request.error().c_str());
    return TRUE;
  }
  shell.config.router().dispatch(request.value(),
                                 [answer, id = request.value().id](const bridge::Reply& result) {
                                   answer(bridge::reply_text(id, result));
                                 });
  return TRUE;
}

// A main-frame load that fails before any answer (an unknown host, a refused
// connection) would replace the app with WebKit's error page and lose its state.
// For addresses other than the app's own, keep the page and, when the user went
// there, let the system's browser try instead.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!failing_uri || bridge::is_app_url(failing_uri, shell.config.origin)) return FALSE;
  // Our own refusals (stopped at the start, or refused at the response) also end
  // here; those were handed over already.
  const bool refused_by_us =
      error &&
      ((error->domain == WEBKIT_POLICY_ERROR &&
        error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
       (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED));
  if (!refused_by_us) hand_refused_to_opener(shell, failing_uri);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const std::string address = uri ? uri : "";
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      startup_step(shell, "load-started");
      [[fallthrough]];
    case WEBKIT_LOAD_REDIRECTED:
      // The earliest moment WebKit tells which navigations are the main frame's (its
      // navigation decision is the same for every frame). Stop one that leaves the app
      // here, before it commits; the response decision refuses it too, should it get
      // that far.
      if (bridge::main_frame_verdict(address, shell.config.origin, shell.showing_error_page) !=
          bridge::MainFrameVerdict::kAllow) {
        webkit_web_view_stop_loading(view);
        hand_refused_to_opener(shell, address);
      }
      break;
    case WEBKIT_LOAD_COMMITTED:
      startup_step(shell, "load-committed");
      shell.committed_uri = address;
      break;
    case WEBKIT_LOAD_FINISHED:
      if (shell.config.start_up_settled && !shell.settle_armed) {
        shell.settle_armed = true;
        shell.settle_timer = SourceId(g_timeout_add_seconds(
            kStartUpSettledSeconds,
            [](gpointer shell_ptr) -> gboolean {
              auto& own = *static_cast<Shell*>(shell_ptr);
              own.settle_timer.forget();
              own.config.start_up_settled();
              return G_SOURCE_REMOVE;
            },
            &shell));
      }
      if (shell.config.test_hooks) shell.config.test_hooks->page_loaded(view);
      break;
  }
}

WebKitWebView* make_web_view(Shell& shell) {
  GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  const std::string world(bridge::kScriptWorld);
  const std::string handler(bridge::kMessageHandler);
  const std::string pattern(bridge::kScriptAllowPattern);
  const gchar* allow[] = {pattern.c_str(), nullptr};
  const UserScriptPtr script(webkit_user_script_new_for_world(
      shell.config.relay_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), allow, nullptr));
  webkit_user_content_manager_add_script(manager.get(), script.get());
  // A handler in the default world would be reachable from every frame, the
  // cross-origin players included; the named world is reachable by our relay only.
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager.get(), handler.c_str(), world.c_str());
  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(manager.get(), signal.c_str(), G_CALLBACK(on_script_message), &shell);

  // The user opened these streams: the heard tile may start with its sound. WebKit's
  // default lets a video start without a click only muted, which asked for a click on
  // every audible tile of a restored wall. Twitch's own rule (400 x 300, in sight)
  // still holds inside the players.
  GObjectPtr<WebKitWebsitePolicies> policies(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager.get(),
                                   "website-policies", policies.get(), nullptr));
  auto* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(
      settings, shell.config.accelerated_compositing ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                     : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (shell.config.test_hooks) shell.config.test_hooks->web_view_made(view);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &shell);
  g_signal_connect(webkit_web_view_get_network_session(view), "download-started",
                   G_CALLBACK(on_download_started), &shell);
  return view;
}

// The window's size and maximised state outlive the run, in the user's state folder.
std::string window_state_path() {
  const GCharPtr path(
      g_build_filename(g_get_user_state_dir(), "panelora", "window-state", nullptr));
  return path.get();
}

void restore_window_state(Shell& shell, GtkWindow* window) {
  gchar* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(window_state_path().c_str(), &raw, &length, nullptr)) return;
  const GCharPtr text(raw);
  const auto state = config::parse_window_state(std::string_view(text.get(), length),
                                                shell.config.min_width, shell.config.min_height);
  if (!state) return;
  gtk_window_set_default_size(window, state->width, state->height);
  if (state->maximized) gtk_window_maximize(window);
}

// GTK keeps the default size at the unmaximised size the user last gave the window.
gboolean on_close_request(GtkWindow* window, gpointer) {
  config::WindowState state;
  gtk_window_get_default_size(window, &state.width, &state.height);
  state.maximized = gtk_window_is_maximized(window);
  const std::string path = window_state_path();
  const GCharPtr folder(g_path_get_dirname(path.c_str()));
  const std::string text = config::format_window_state(state);
  if (g_mkdir_with_parents(folder.get(), 0700) != 0 ||
      !g_file_set_contents(path.c_str(), text.c_str(), static_cast<gssize>(text.size()), nullptr)) {
    log::warning("Could not keep the window's size in " + path);
  }
  return FALSE;
}

// F11 takes the window to fullscreen and back; Ctrl+Q closes it, which ends the program. The
// controller runs in the capture phase, before the web view, so the key works wherever the focus
// is, the players' frames included (their keys never reach the page).
gboolean on_window_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                       gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  constexpr auto kModifiers = static_cast<GdkModifierType>(GDK_SHIFT_MASK | GDK_CONTROL_MASK |
                                                           GDK_ALT_MASK | GDK_SUPER_MASK);
  if (!shell.window) return FALSE;
  if ((keyval == GDK_KEY_q || keyval == GDK_KEY_Q) && (state & kModifiers) == GDK_CONTROL_MASK) {
    gtk_window_close(shell.window);
    return TRUE;
  }
  if (keyval != GDK_KEY_F11 || (state & kModifiers) != 0) return FALSE;
  if (gtk_window_is_fullscreen(shell.window)) {
    gtk_window_unfullscreen(shell.window);
  } else {
    gtk_window_fullscreen(shell.window);
  }
  return TRUE;
}

void create_window(Shell& shell) {
  startup_step(shell, "activate");
  auto* window = GTK_WINDOW(gtk_application_window_new(shell.app));
  gtk_window_set_title(window, shell.config.title.c_str());
  gtk_window_set_icon_name(window, shell.config.application_id.c_str());
  gtk_window_set_default_size(window, shell.config.width, shell.config.height);
  restore_window_state(shell, window);
  g_signal_connect(window, "close-request", G_CALLBACK(on_close_request), nullptr);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_decorated(window, TRUE);
  shell.view = make_web_view(shell);
  // The content's size request is the window's minimum inner size.
  gtk_widget_set_size_request(GTK_WIDGET(shell.view), shell.config.min_width,
                              shell.config.min_height);
  gtk_window_set_child(window, GTK_WIDGET(shell.view));
  shell.window = window;
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_window_key), &shell);
  gtk_widget_add_controller(GTK_WIDGET(window), keys);  // the window owns it from here
  if (shell.config.test_hooks) shell.config.test_hooks->window_made(window, shell.view);

  if (shell.server_ok) {
    // The page is loaded once, from the UI server; a first load from anywhere else
    // would start the page's sign-in restore twice.
    webkit_web_view_load_uri(shell.view, shell.config.origin.c_str());
  } else {
    show_port_in_use(shell);
  }
  gtk_window_present(window);
}

void on_startup(GApplication* app, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (shell.config.notifier) shell.config.notifier->attach(app);
  if (shell.config.application_ready) shell.config.application_ready();
  auto started = shell.config.start_server();
  shell.server_ok = started.ok();
  if (!started) log::error("Unable to spawn server: " + started.error());
  if (shell.server_ok && shell.config.start_player_host) {
    auto host = shell.config.start_player_host();
    if (!host) log::error("Unable to spawn the player host's server: " + host.error());
  }
}

void on_show_window(GSimpleAction*, GVariant*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (shell.window) gtk_window_present(shell.window);
}

void on_activate(GApplication*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  // A second start arrives here too: bring the existing window to the front.
  if (shell.window) {
    gtk_window_present(shell.window);
    return;
  }
  create_window(shell);
}

// Another start of the program handed channels over. Any program of the user's
// session can call this action, not only ours, so each name or wall is checked again here.
void on_open_channels(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  gsize count = 0;
  // The array is the caller's to free; its strings belong to the variant.
  std::unique_ptr<const gchar*[], GFree> items(g_variant_get_strv(parameter, &count));
  std::vector<std::string> logins;
  std::size_t refused = 0;
  for (gsize i = 0; i < count; ++i) {
    auto login = logins.size() < cli::kMaxChannelArgs ? cli::launch_item(items[i]) : std::nullopt;
    if (login) {
      logins.push_back(std::move(*login));
    } else {
      ++refused;
    }
  }
  if (refused > 0) {
    log::warning("Ignored " + std::to_string(refused) + " of the channels handed over");
  }
  if (logins.empty() || !shell.config.channels_handed_over) return;
  shell.config.channels_handed_over(logins);
  if (shell.window) gtk_window_present(shell.window);
  // The page takes them through the bridge; the event only says there is something
  // to take, so it carries nothing from outside.
  if (shell.view && bridge::bridge_answers(shell.committed_uri, shell.config.origin)) {
    webkit_web_view_evaluate_javascript(shell.view,
                                        "window.dispatchEvent(new Event('panelora:launch'))", -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

// A start with channels while another instance runs gives them to that instance;
// the activation that follows brings its window forward.
void hand_channels_to_running_instance(GApplication* app, const std::vector<std::string>& logins) {
  GError* raw_error = nullptr;
  if (!g_application_register(app, nullptr, &raw_error)) {
    const GErrorPtr error(raw_error);
    log::warning("Could not look for a running Panelora: " + message_of(error.get()));
    return;
  }
  if (!g_application_get_is_remote(app)) return;
  std::vector<const gchar*> names;
  names.reserve(logins.size());
  for (const auto& login : logins) names.push_back(login.c_str());
  g_action_group_activate_action(
      G_ACTION_GROUP(app), "open-channels",
      g_variant_new_strv(names.data(), static_cast<gssize>(names.size())));
}

gboolean on_terminate(gpointer data) {
  g_application_quit(G_APPLICATION(static_cast<Shell*>(data)->app));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int run_shell(const ShellConfig& config) {
  Shell shell(config);
  // The window's class comes from the program name; set it rather than derive it
  // from how the program was started, so that it always matches StartupWMClass in
  // the desktop entry and docks group the window with its launcher.
  g_set_prgname(config.program_name.c_str());
  g_set_application_name(config.title.c_str());
  gtk_window_set_default_icon_name(config.application_id.c_str());
  GObjectPtr<GtkApplication> app(
      gtk_application_new(config.application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  shell.app = app.get();
  g_signal_connect(app.get(), "startup", G_CALLBACK(on_startup), &shell);
  g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), &shell);
  GObjectPtr<GSimpleAction> open_channels(
      g_simple_action_new("open-channels", G_VARIANT_TYPE_STRING_ARRAY));
  g_signal_connect(open_channels.get(), "activate", G_CALLBACK(on_open_channels), &shell);
  g_action_map_add_action(G_ACTION_MAP(app.get()), G_ACTION(open_channels.get()));
  GObjectPtr<GSimpleAction> show_window(g_simple_action_new("show-window", nullptr));
  g_signal_connect(show_window.get(), "activate", G_CALLBACK(on_show_window), &shell);
  g_action_map_add_action(G_ACTION_MAP(app.get()), G_ACTION(show_window.get()));
  // A notification's "Dismiss": the desktop closes it; nothing else to do.
  GObjectPtr<GSimpleAction> dismiss(g_simple_action_new("dismiss-notification", nullptr));
  g_action_map_add_action(G_ACTION_MAP(app.get()), G_ACTION(dismiss.get()));
  if (!config.channels.empty())
    hand_channels_to_running_instance(G_APPLICATION(app.get()), config.channels);
  SourceId term(g_unix_signal_add(SIGTERM, on_terminate, &shell));
  SourceId interrupt(g_unix_signal_add(SIGINT, on_terminate, &shell));
  // The command line was read before GTK started; GApplication gets none of it.
  const int status = g_application_run(G_APPLICATION(app.get()), 0, nullptr);
  return status;
}

}  // namespace panelora::platform
