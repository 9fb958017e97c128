#pragma once
// The GTK 4 + WebKitGTK backend: the application object, its single window and
// the web view with the command bridge.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_router.hpp"
#include "util/result.hpp"

namespace panelora::platform {

struct ShellConfig {
  std::string application_id;  // also the window's icon name
  std::string program_name;    // the window's class (WM_CLASS), as in the desktop entry
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::string origin;  // the only origin the main frame may show and the bridge answers
  std::uint16_t port = 0;
  // Starts the UI server; called once, in the primary instance only.
  std::function<Result<std::uint16_t>()> start_server;
  // Asked each time the app's page loads again: whether the UI server still holds
  // every address of its port (UiServer::hold_every_address). If not, the window
  // shows the port-in-use page instead.
  std::function<Result<void>()> server_holds_port;
  // Starts the player host's server (the second port); the app runs without players
  // when it cannot listen.
  std::function<Result<std::uint16_t>()> start_player_host;
  std::function<bridge::CommandRouter&()> router;  // built after start-up
  bridge::UrlOpener* opener = nullptr;
  std::string relay_script;
  // Off where the only OpenGL draws on the CPU: WebKit then paints without GL.
  bool accelerated_compositing = true;
  // Test builds only: JavaScript run in the page once it has loaded; its result is
  // printed to standard output as one line "PANELORA-EVAL <json>".
  std::optional<std::string> test_eval;
  bool console_to_stdout = false;
  // Test builds only: once the window shows, print the renderers actually in use as
  // one line "PANELORA-RENDERER gsk=<GTK renderer type> webkit=<always|never>".
  bool print_renderer = false;
  // Test builds only: print the native steps of start-up (ms since the epoch, the
  // benchmark's clock) as one line "PANELORA-STARTUP {json}" once the window has drawn
  // its first frame and the page's first response has come in. `started_at_ms` is
  // when the program's own code began to run.
  bool print_startup_steps = false;
  std::int64_t started_at_ms = 0;
  // Channels from this start's command line: handed to the running instance when
  // there is one (this start then ends); otherwise the caller keeps them itself.
  std::vector<std::string> channels;
  // In the running instance: channels a later start handed over, checked.
  std::function<void(const std::vector<std::string>&)> channels_handed_over;
  // Called once, a while after the page's first load has finished: start-up's burst
  // of work is over by then.
  std::function<void()> start_up_settled;
  // Told the application once it is registered, to send notifications through it.
  std::function<void(GApplication*)> application_ready;
};

// Runs the application until its window is closed; answers the exit status.
// A second start hands over to the running instance (its channels too) and answers 0.
int run_shell(const ShellConfig& config);

}  // namespace panelora::platform
