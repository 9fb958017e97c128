#include "app/app.hpp"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "bridge/command_router.hpp"
#include "bridge/scripts.hpp"
#include "panelora/build_settings.hpp"
#include "platform/glib/process_runner.hpp"
#include "platform/glib/url_opener.hpp"
#include "platform/glib/user_dirs.hpp"
#include "platform/gtk/main_window.hpp"
#include "platform/secret/secret_token_store.hpp"
#include "server/asset_bundle.hpp"
#include "server/ui_server.hpp"
#include "store/wall_store.hpp"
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

}  // namespace

int run([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
  const server::AssetBundle bundle(server::embedded_page_bundle());
  server::UiServer ui_server(bundle);
  platform::GlibProcessRunner processes;
  platform::GioUrlOpener opener;
  platform::SecretTokenStore tokens;
  store::WallStore walls(platform::user_data_dir() / "panelora" / "walls");
  bridge::CommandRouter router(bridge::Services{processes, opener, tokens, ::getpid(), &walls});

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
#ifdef PANELORA_AUTOMATION
  config.test_eval = test_eval_argument(argc, argv);
  config.console_to_stdout = true;
#endif
  return platform::run_shell(config);
}

}  // namespace panelora::app
