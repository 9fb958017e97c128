// The Windows program: the counterpart of src/app/app.cpp, with the same router,
// servers and stores, and the Windows pieces behind the same interfaces.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string_view>
#include <vector>

#include "app/policy_hosts.hpp"
#include "bridge/command_router.hpp"
#include "bridge/opener_scope.hpp"
#include "bridge/scripts.hpp"
#include "cli/command_line.hpp"
#include "config/client_id.hpp"
#include "panelora/build_settings.hpp"
#include "platform/windows/app_folders.hpp"
#include "platform/windows/config_file.hpp"
#include "platform/windows/credential_token_store.hpp"
#include "platform/windows/shell_url_opener.hpp"
#include "platform/windows/single_instance.hpp"
#include "platform/windows/tcp_table.hpp"
#include "platform/windows/webview2/main_window.hpp"
#include "platform/windows/webview2/runtime.hpp"
#include "platform/windows/webview2/sdk.hpp"
#include "platform/windows/webview2/traffic_worker.hpp"
#include "platform/windows/webview2/tray_notifier.hpp"
#include "platform/windows/webview2/web_view_rules.hpp"
#include "platform/windows/wide.hpp"
#include "server/asset_bundle.hpp"
#include "server/content_policy.hpp"
#include "server/player_host_tickets.hpp"
#include "server/ui_server.hpp"
#include "store/wall_store.hpp"
#include "traffic/kernel_sampler.hpp"
#include "util/log.hpp"

namespace panelora::platform::windows {
namespace {

// `nettop` is a macOS program: on Windows the kernel's counters answer.
class NoProcesses final : public traffic::ProcessRunner {
 public:
  Result<std::string> run(const std::vector<std::string>&) override {
    return Error{"no such program"};
  }
  bool on_search_path(const std::string&) override { return false; }
};

// Channels a later start hands over arrive on the pipe's thread, possibly before
// the window exists; they wait here until the window's thread takes them.
class HandOver {
 public:
  void arrived(std::vector<std::string> items) {
    std::lock_guard lock(mutex_);
    waiting_.insert(waiting_.end(), items.begin(), items.end());
    if (post_) post_([this] { deliver_(take()); });
  }
  void connect(PostToWindow post, std::function<void(std::vector<std::string>)> deliver) {
    std::lock_guard lock(mutex_);
    post_ = std::move(post);
    deliver_ = std::move(deliver);
    if (!waiting_.empty()) post_([this] { deliver_(take()); });
  }

 private:
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(waiting_, {});
  }
  std::mutex mutex_;
  std::vector<std::string> waiting_;
  PostToWindow post_;
  std::function<void(std::vector<std::string>)> deliver_;
};

int show_missing_runtime() {
  MessageBoxW(nullptr, missing_runtime_text().c_str(), L"Panelora",
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  return 1;
}

}  // namespace

int run(const std::vector<std::string>& arguments) {
  const std::vector<std::string_view> args(arguments.begin(), arguments.end());
  const std::string_view program = settings::kProgramName;
  const auto command_line = cli::parse_command_line(args, false);
  switch (command_line.action) {
    case cli::CommandLine::Action::kUsageError:
      std::cerr << cli::usage_error_text(program, command_line.error);
      return cli::kUsageErrorStatus;
    case cli::CommandLine::Action::kPrintVersion:
      std::cout << cli::version_text(settings::kProductName, settings::kVersion);
      return 0;
    case cli::CommandLine::Action::kPrintHelp:
      std::cout << cli::help_text(program, settings::kProductName, false);
      return 0;
    case cli::CommandLine::Action::kRun:
      break;
  }

  // One program per user: a later start hands its channels over and ends.
  HandOver hand_over;
  SingleInstance instance{std::string(settings::kProgramName)};
  const auto first =
      instance.claim(command_line.channels, [&hand_over](const std::vector<std::string>& received) {
        std::size_t refused = 0;
        auto items = handed_over_items(received, refused);
        if (refused > 0) {
          log::warning("Ignored " + std::to_string(refused) + " of the channels handed over");
        }
        log::info("Channels handed over: " + std::to_string(items.size()));
        if (!items.empty()) hand_over.arrived(std::move(items));
      });
  if (!first) {
    log::warning("Could not look for a running Panelora: " + first.error());
  } else if (!first.value()) {
    log::info("Handed the channels to the running Panelora");
    return 0;
  }

  const server::AssetBundle bundle(server::embedded_page_bundle());
  const server::AssetBundle host_bundle(server::embedded_player_host_bundle());
  const auto hosts = app::policy_hosts();
  server::UiServer ui_server(bundle, server::app_page_policy(hosts));
  server::UiServer player_host_server(host_bundle, server::player_host_policy(hosts));
  // A tile frames the player host only with a ticket, and a ticket is issued only
  // while our own server holds the port: see server/player_host_tickets.hpp.
  server::PlayerHostTickets player_host_tickets;
  player_host_server.set_tickets(&player_host_tickets);
  player_host_tickets.set_guard(
      [&player_host_server] { return player_host_server.hold_every_address(); });
  auto ui_port = ui_server.start(settings::kUiPort);
  if (!ui_port) log::error("UI server: " + ui_port.error());
  // The app page is shown only while our server holds every address of its port.
  const bool app_page_served = ui_port && ui_server.hold_every_address();
  if (auto host_port = player_host_server.start(settings::kPlayerHostPort); !host_port) {
    log::error("Player host: " + host_port.error());
    player_host_tickets.set_unavailable_reason("The player host's server is not running: " +
                                               host_port.error());
  } else {
    player_host_tickets.set_serving(true);
  }

  // The servers are up before the runtime is looked for, and stop with the rest on
  // every way out below.
  auto runtime = WebView2Runtime::load();
  if (!runtime) {
    log::error(runtime.error());
    return show_missing_runtime();
  }
  const auto runtime_version = runtime.value().installed_version();
  if (!runtime_version) {
    log::error("The WebView2 runtime is not installed");
    return show_missing_runtime();
  }
  log::info("WebView2 runtime " + to_utf8(*runtime_version));

  NoProcesses processes;
  ShellUrlOpener system_opener;
  bridge::RateLimitedOpener opener(system_opener);
  CredentialTokenStore tokens;
  auto config_file = user_config_file();
  std::optional<KeyFileClientIdStore> stored_client_id;
  if (config_file) stored_client_id.emplace(config_file.value());
  std::optional<config::ClientIdSettings> client_id;
  if (stored_client_id) {
    const char* variable = std::getenv(std::string(config::kClientIdVariable).c_str());
    client_id.emplace(settings::kTwitchClientId, settings::kPlaceholderClientId,
                      variable ? std::optional<std::string>(variable) : std::nullopt,
                      *stored_client_id);
  }
  traffic::windows::WindowsKernelView kernel;
  const long pid = static_cast<long>(GetCurrentProcessId());
  traffic::KernelTrafficSampler sampler(kernel, pid);
  const std::function<Result<traffic::TrafficSample>()> sample = [&sampler] {
    return sampler.sample();
  };
  TrafficWorker counters([&processes, &sample, pid](traffic::TrafficQuery query) {
    return traffic::answer_traffic_query(query, processes, pid, &sample);
  });
  std::optional<store::WallStore> walls;
  if (auto data = user_data_dir(); data) {
    walls.emplace(data.value() / "panelora");
  } else {
    log::warning(data.error());
  }
  bridge::LaunchQueue launch;
  launch.add(command_line.channels);
  TrayNotifier notifier;
  bridge::CommandRouter router(bridge::Services{
      .processes = processes,
      .opener = opener,
      .tokens = tokens,
      .pid = pid,
      .client_id = client_id ? &*client_id : nullptr,
      .counters = &counters,
      .walls = walls ? &*walls : nullptr,
      .launch = &launch,
      .notifier = &notifier,
      .rendering_path = "hardware",
      .player_host = &player_host_tickets,
  });

  const auto data_folder = web_view_data_folder();
  if (!data_folder) {
    log::error(data_folder.error());
    return 1;
  }

  WindowConfig config;
  config.title = to_wide(settings::kProductName);
  config.width = settings::kWindowWidth;
  config.height = settings::kWindowHeight;
  config.min_width = settings::kWindowMinWidth;
  config.min_height = settings::kWindowMinHeight;
  config.origin = std::string(settings::kUiOrigin);
  config.port = settings::kUiPort;
  config.server_started = app_page_served;
  config.relay_script = bridge::webview2_relay_script(settings::kUiOrigin);
  config.router = &router;
  config.opener = &opener;
  config.other_messages = [&notifier](unsigned message, std::uintptr_t wparam,
                                      std::intptr_t lparam) {
    return notifier.handle(message, wparam, lparam);
  };
  MainWindow window(std::move(config));
  if (auto made = window.create(runtime.value(), data_folder.value()); !made) {
    log::error(made.error());
    return 1;
  }
  const auto post = window.poster();
  counters.set_poster(post);
  const auto add = [&launch, &window](const std::vector<std::string>& items) {
    if (const auto dropped = launch.add(items); dropped > 0) {
      log::warning("Dropped " + std::to_string(dropped) +
                   " channels handed over: too many waiting");
    }
    window.channels_arrived();
  };
  notifier.attach(window.handle(), [add](const std::string& login) { add({login}); });
  hand_over.connect(post, add);
  return window.run();
}

}  // namespace panelora::platform::windows

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // A windowed program has no console of its own: started from a shell, --version,
  // --help and the log go to that shell's console; started from the Start menu,
  // nowhere. (Under Wine the standard streams are already the terminal's.)
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    FILE* ignored = nullptr;
    if (GetStdHandle(STD_OUTPUT_HANDLE) == nullptr) freopen_s(&ignored, "CONOUT$", "w", stdout);
    if (GetStdHandle(STD_ERROR_HANDLE) == nullptr) freopen_s(&ignored, "CONOUT$", "w", stderr);
  }
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i)
    arguments.push_back(panelora::platform::windows::to_utf8(wide[i]));
  LocalFree(wide);
  // WebView2 and the shell's notification icon want a single-threaded apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int status = panelora::platform::windows::run(arguments);
  if (SUCCEEDED(com)) CoUninitialize();
  return status;
}
