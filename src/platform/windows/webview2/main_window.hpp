#pragma once
// The Windows shell: the Win32 window "Panelora" and the WebView2 view in it, the
// counterpart of src/platform/gtk/main_window.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bridge/command_router.hpp"
#include "bridge/url_opener.hpp"
#include "platform/windows/webview2/runtime.hpp"
#include "util/result.hpp"

namespace panelora::platform::windows {

struct WindowConfig {
  std::wstring title;
  int width = 0;  // at 96 DPI; scaled to the monitor's
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::string origin;  // the app page's
  std::uint16_t port = 0;
  bool server_started = true;  // false: show the local "port in use" page instead
  std::string relay_script;
  bridge::CommandRouter* router = nullptr;
  bridge::UrlOpener* opener = nullptr;
  bool dev_tools = false;
  // Messages of the window's own other parts (the notification icon's); true when
  // handled.
  std::function<bool(unsigned, std::uintptr_t, std::intptr_t)> other_messages;
};

// Runs `work` on the window's thread, from any thread; dropped once the window is
// gone.
using PostToWindow = std::function<void(std::function<void()> work)>;

class MainWindow {
 public:
  explicit MainWindow(WindowConfig config);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Makes the window and starts the web view; the message loop runs in run().
  Result<void> create(const WebView2Runtime& runtime, const std::wstring& data_folder);
  // The message loop, until the window closes; answers the exit status.
  int run();

  PostToWindow poster();
  // Brings the window forward and tells the page there are channels to take.
  void channels_arrived();
  void* handle() const;

  struct State;

 private:
  State* state_;
};

}  // namespace panelora::platform::windows
