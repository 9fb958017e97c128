#pragma once
// The GTK 4 + WebKitGTK backend: the application object, its single window and
// the web view with the command bridge.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bridge/command_router.hpp"
#include "util/result.hpp"

namespace panelora::platform {

class DesktopNotifier;
class ShellTestHooks;  // test builds only: shell_test_hooks.hpp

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
  // Test builds only (PANELORA_AUTOMATION): told of the web view, the window, the
  // steps of start-up and the page's load; null in every other build.
  ShellTestHooks* test_hooks = nullptr;
  // Channels from this start's command line: handed to the running instance when
  // there is one (this start then ends); otherwise the caller keeps them itself.
  std::vector<std::string> channels;
  // In the running instance: channels a later start handed over, checked.
  std::function<void(const std::vector<std::string>&)> channels_handed_over;
  // Called once, a while after the page's first load has finished: start-up's burst
  // of work is over by then.
  std::function<void()> start_up_settled;
  // Attached to the application once it is registered, to send notifications through it.
  DesktopNotifier* notifier = nullptr;
  // Called once the application is registered, in the running instance only.
  std::function<void()> application_ready;
};

// Runs the application until its window is closed; answers the exit status.
// A second start hands over to the running instance (its channels too) and answers 0.
int run_shell(const ShellConfig& config);

}  // namespace panelora::platform
