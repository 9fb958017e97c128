#pragma once
// What the harness needs of the shell, in test builds only (PANELORA_AUTOMATION): the
// shell tells these hooks of its moments, and they run the page script of
// --test-eval and print the lines the tests and benchmarks read. The production
// build compiles none of this; its ShellConfig::test_hooks stays null.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace panelora::platform {

class ShellTestHooks {
 public:
  ShellTestHooks() = default;
  ShellTestHooks(const ShellTestHooks&) = delete;
  ShellTestHooks& operator=(const ShellTestHooks&) = delete;
  virtual ~ShellTestHooks() = default;

  // The web view is made, before its first load.
  virtual void web_view_made(WebKitWebView* view) = 0;
  // The window is made around the web view, before it is shown.
  virtual void window_made(GtkWindow* window, WebKitWebView* view) = 0;
  // A native step of start-up ("activate", "load-started", "load-committed", ...).
  virtual void startup_step(std::string_view step) = 0;
  // The main frame's load finished.
  virtual void page_loaded(WebKitWebView* view) = 0;
};

// The test build's hooks (shell_test_hooks.cpp). `page_script` is the --test-eval
// script, run once the page has loaded, its result printed as one line
// "PANELORA-EVAL <json>" (or "PANELORA-EVAL-ERROR <message>"). The page's console goes
// to standard output. Once the window shows, the renderers in use are printed as
// "PANELORA-RENDERER gsk=<GTK renderer type> webkit=<always|never>", and once the
// window has drawn its first frame and the page's first response has come in, the
// native steps of start-up (ms since the epoch, the benchmark's clock) as
// "PANELORA-STARTUP {json}", from `started_at_ms`, when the program's own code began.
std::unique_ptr<ShellTestHooks> make_test_hooks(std::optional<std::string> page_script,
                                                std::int64_t started_at_ms);

}  // namespace panelora::platform
