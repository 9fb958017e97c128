#include "app/app.hpp"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "app/policy_hosts.hpp"
#include "bridge/command_router.hpp"
#include "bridge/opener_scope.hpp"
#include "bridge/scripts.hpp"
#include "cli/command_line.hpp"
#include "config/client_id.hpp"
#include "panelora/build_settings.hpp"
#include "platform/gtk/config_file.hpp"
#include "platform/gtk/desktop_notifier.hpp"
#include "platform/gtk/gl_probe.hpp"
#include "platform/gtk/main_window.hpp"
#include "platform/gtk/process_runner.hpp"
#include "platform/gtk/traffic_worker.hpp"
#include "platform/gtk/url_opener.hpp"
#include "platform/gtk/user_dirs.hpp"
#ifdef PANELORA_AUTOMATION
#include "platform/gtk/shell_test_hooks.hpp"
#endif
#include "platform/gtk/secret_token_store.hpp"
#include "platform/linux/linux_kernel_view.hpp"
#include "rendering/rendering_path.hpp"
#include "server/asset_bundle.hpp"
#include "server/content_policy.hpp"
#include "server/player_host_tickets.hpp"
#include "server/ui_server.hpp"
#include "store/wall_store.hpp"
#include "traffic/kernel_sampler.hpp"
#include "util/log.hpp"

namespace panelora::app {
namespace {

#ifdef PANELORA_AUTOMATION
constexpr bool kTestBuild = true;
#else
constexpr bool kTestBuild = false;
#endif

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> environment_value(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

// Decides how the window and the web view draw, before GTK initialises: GTK reads
// its renderer from the environment when it first draws a window.
rendering::Path choose_rendering_path() {
  const char* override_value = std::getenv(std::string(rendering::kOverrideVariable).c_str());
  std::string dev_root = "/dev";
#ifdef PANELORA_AUTOMATION
  // Test builds can be shown a GPU device, so that the OpenGL probe itself is tested
  // on machines that have none.
  if (const char* root = std::getenv("PANELORA_TEST_DEV_ROOT"); root && *root) dev_root = root;
#endif
  rendering::Devices devices;
  devices.gpu = rendering::has_gpu_device(dev_root);
  const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  devices.forced_software = software && *software && std::string_view(software) != "0";
  const auto choice = rendering::choose(
      override_value ? std::optional<std::string_view>(override_value) : std::nullopt, devices,
      platform::probe_gl, [](std::string_view text) { log::warning(text); });
  if (choice.path == rendering::Path::kSoftware) {
    // A user's own GSK_RENDERER still wins.
    ::setenv("GSK_RENDERER", "cairo", 0);
  }
  log::info(rendering::log_line(choice));
  return choice.path;
}

}  // namespace

// Drawing without a GPU passes a window-sized image through newly allocated buffers
// on every frame. glibc hands buffers that large out as fresh mappings and returns
// them on free, so each frame pays a page fault for every 4 KiB it touches (nearly
// half of the program's time with nine busy chats). Kept in the heap, they are reused.
//
// With that threshold every heap keeps what it freed, and glibc gives each thread that
// allocates an arena of its own (up to eight per core): the shell's threads (the two
// servers' pools, the traffic worker, GLib's) would each keep their own leftovers.
// They allocate little and rarely at the same moment, so two arenas serve this
// process. The web processes keep glibc's default: their media threads decode video
// side by side.
constexpr int kLargeBufferBytes = 32 * 1024 * 1024;  // glibc's largest threshold
constexpr int kKeptFreeBytes = 64 * 1024 * 1024;
constexpr int kArenas = 2;

// Start-up (the window's first frames, the page's first requests, the keyring) leaves
// its freed memory in the heap under that rule, about 15 MiB: at the login screen the
// heap held three times the bare window's. Once start-up has settled it goes back to
// the system; whatever drawing needs later comes back into the heap and stays.
void release_start_up_leftovers() { malloc_trim(0); }

void keep_large_buffers() {
  mallopt(M_MMAP_THRESHOLD, kLargeBufferBytes);
  mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
  mallopt(M_ARENA_MAX, kArenas);
  // The web view's own processes start with the same rule (a user's own setting wins).
  ::setenv("GLIBC_TUNABLES",
           "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864", 0);
}

int run(int argc, char** argv) {
  // The first native step of start-up the benchmark sees (test builds print it).
  [[maybe_unused]] const std::int64_t started_at_ms = g_get_real_time() / 1000;
  const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  const std::string_view program = settings::kProgramName;
  const auto command_line = cli::parse_command_line(args, kTestBuild);
  switch (command_line.action) {
    case cli::CommandLine::Action::kUsageError:
      std::cerr << cli::usage_error_text(program, command_line.error);
      return cli::kUsageErrorStatus;
    case cli::CommandLine::Action::kPrintVersion:
      std::cout << cli::version_text(settings::kProductName, settings::kVersion);
      return 0;
    case cli::CommandLine::Action::kPrintHelp:
      std::cout << cli::help_text(program, settings::kProductName, kTestBuild);
      return 0;
    case cli::CommandLine::Action::kRun:
      break;
  }
  std::optional<std::string> test_eval;
  if (command_line.test_eval) {
    test_eval = read_file(*command_line.test_eval);
    if (!test_eval) {
      std::cerr << cli::usage_error_text(program, "cannot read " + *command_line.test_eval);
      return cli::kUsageErrorStatus;
    }
  }

  // Only now that the program is really starting: --version and --help need no display.
  keep_large_buffers();
  const rendering::Path rendering_path = choose_rendering_path();
  const server::AssetBundle bundle(server::embedded_page_bundle());
  const server::AssetBundle host_bundle(server::embedded_player_host_bundle());
  const auto hosts = policy_hosts();
  server::UiServer ui_server(bundle, server::app_page_policy(hosts));
  // The players' page, on a port of its own: another origin than the app page's, so
  // Twitch's script never shares a document (or an origin) with the command bridge.
  server::UiServer player_host_server(host_bundle, server::player_host_policy(hosts));
  // A tile frames the player host only with a ticket, and a ticket is issued only
  // while our own server holds the port: see server/player_host_tickets.hpp.
  server::PlayerHostTickets player_host_tickets;
  player_host_server.set_tickets(&player_host_tickets);
  player_host_tickets.set_guard(
      [&player_host_server] { return player_host_server.hold_every_address(); });
  platform::GlibProcessRunner processes;
  platform::GioUrlOpener system_opener;
  // One budget for every hand-over to the system, whichever way it comes.
  bridge::RateLimitedOpener opener(system_opener);
  platform::SecretTokenStore tokens;
  platform::KeyFileClientIdStore stored_client_id(platform::user_config_file());
  config::ClientIdSettings client_id(settings::kTwitchClientId, settings::kPlaceholderClientId,
                                     environment_value(config::kClientIdVariable),
                                     stored_client_id);
  // The traffic commands run `nettop`, or without it read the kernel's socket
  // counters, on a worker thread declared after what it uses so that it stops first.
  traffic::LinuxKernelView kernel;
  traffic::KernelTrafficSampler sampler(kernel, ::getpid());
  const std::function<Result<traffic::TrafficSample>()> sample = [&sampler] {
    return sampler.sample();
  };
  platform::TrafficWorker counters([&processes, &sample](traffic::TrafficQuery query) {
    return traffic::answer_traffic_query(query, processes, ::getpid(), &sample);
  });
  store::WallStore walls(platform::user_data_dir() / "panelora");
  // This start's own channels wait for the page; if another instance runs, the shell
  // hands them over instead and this queue is never read.
  bridge::LaunchQueue launch;
  launch.add(command_line.channels);
  platform::DesktopNotifier notifier;
  bridge::CommandRouter router(bridge::Services{
      .processes = processes,
      .opener = opener,
      .tokens = tokens,
      .pid = ::getpid(),
      .client_id = &client_id,
      .counters = &counters,
      .walls = &walls,
      .launch = &launch,
      .notifier = &notifier,
      .rendering_path = rendering::name(rendering_path),
      .player_host = &player_host_tickets,
  });

  platform::ShellConfig config;
  config.application_id = settings::kApplicationId;
  config.program_name = settings::kProgramName;
  config.title = settings::kProductName;
  config.width = settings::kWindowWidth;
  config.height = settings::kWindowHeight;
  config.min_width = settings::kWindowMinWidth;
  config.min_height = settings::kWindowMinHeight;
  config.origin = settings::kUiOrigin;
  config.port = settings::kUiPort;
  config.start_server = [&ui_server] { return ui_server.start(settings::kUiPort); };
  config.server_holds_port = [&ui_server] { return ui_server.hold_every_address(); };
  config.start_player_host = [&player_host_server, &player_host_tickets] {
    auto started = player_host_server.start(settings::kPlayerHostPort);
    player_host_tickets.set_serving(started.ok());
    if (!started) {
      player_host_tickets.set_unavailable_reason("The player host's server is not running: " +
                                                 started.error());
    }
    return started;
  };
  config.router = [&router]() -> bridge::CommandRouter& { return router; };
  config.channels = command_line.channels;
  // Told in the running instance only, as the window is about to be made.
  config.notifier = &notifier;
  config.application_ready = [&tokens] { tokens.warm_up(); };
  config.channels_handed_over = [&launch](const std::vector<std::string>& logins) {
    if (const auto dropped = launch.add(logins); dropped > 0) {
      log::warning("Dropped " + std::to_string(dropped) +
                   " channels handed over: too many waiting");
    }
  };
  config.opener = &opener;
  config.relay_script = bridge::relay_script(settings::kUiOrigin);
  config.accelerated_compositing = rendering_path == rendering::Path::kHardware;
  config.start_up_settled = release_start_up_leftovers;
#ifdef PANELORA_AUTOMATION
  const auto test_hooks = platform::make_test_hooks(std::move(test_eval), started_at_ms);
  config.test_hooks = test_hooks.get();
#endif
  return platform::run_shell(config);
}

}  // namespace panelora::app
