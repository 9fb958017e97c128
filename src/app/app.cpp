#include "app/app.hpp"

#include <unistd.h>

#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "bridge/command_router.hpp"
#include "bridge/scripts.hpp"
#include "panelora/build_settings.hpp"
#include "platform/glib/process_runner.hpp"
#include "platform/gl/gl_probe.hpp"
#include "platform/glib/url_opener.hpp"
#include "platform/gtk/main_window.hpp"
#include "platform/secret/secret_token_store.hpp"
#include "rendering/rendering_path.hpp"
#include "server/asset_bundle.hpp"
#include "server/ui_server.hpp"
#include "util/log.hpp"

namespace panelora::app {
namespace {

#ifdef PANELORA_AUTOMATION
// Test builds accept "--test-eval=<file>": the file's JavaScript runs in the page
// once it has loaded and its result is printed. Release builds read no arguments.
std::optional<std::string> test_eval_argument(int argc, char** argv) {
  constexpr std::string_view kFlag = "--test-eval=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with(kFlag)) continue;
    std::ifstream in{std::string(arg.substr(kFlag.size()))};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  return std::nullopt;
}
#endif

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
constexpr int kLargeBufferBytes = 32 * 1024 * 1024;  // glibc's largest threshold
constexpr int kKeptFreeBytes = 64 * 1024 * 1024;
void keep_large_buffers() {
  mallopt(M_MMAP_THRESHOLD, kLargeBufferBytes);
  mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
  // The web view's own processes start with the same rule (a user's own setting wins).
  ::setenv("GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864", 0);
}

int run([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
  keep_large_buffers();
  const rendering::Path rendering_path = choose_rendering_path();
  const server::AssetBundle bundle(server::embedded_page_bundle());
  server::UiServer ui_server(bundle);
  platform::GlibProcessRunner processes;
  platform::GioUrlOpener opener;
  platform::SecretTokenStore tokens;
  bridge::CommandRouter router(bridge::Services{processes, opener, tokens, ::getpid()});

  platform::ShellConfig config;
  config.application_id = settings::kApplicationId;
  config.title = settings::kProductName;
  config.width = settings::kWindowWidth;
  config.height = settings::kWindowHeight;
  config.min_width = settings::kWindowMinWidth;
  config.min_height = settings::kWindowMinHeight;
  config.origin = settings::kUiOrigin;
  config.port = settings::kUiPort;
  config.start_server = [&ui_server] { return ui_server.start(settings::kUiPort); };
  config.router = [&router]() -> bridge::CommandRouter& { return router; };
  config.opener = &opener;
  config.relay_script = bridge::relay_script(settings::kUiOrigin);
  config.accelerated_compositing = rendering_path == rendering::Path::kHardware;
#ifdef PANELORA_AUTOMATION
  config.test_eval = test_eval_argument(argc, argv);
  config.console_to_stdout = true;
  config.print_renderer = true;
#endif
  return platform::run_shell(config);
}

}  // namespace panelora::app
