/*
 * Turns the shell's start-up and page-load moments into lines on standard output that a harness
 * can read. Making the window hooks its map signal, which reports the renderers and then waits on
 * the frame clock for the first painted frame. Those signals and the shell's own calls all feed
 * one list of timed steps, printed once when both awaited steps are in. Separately, the first
 * finished page load runs the optional script, whose result arrives later through an asynchronous
 * callback.
 */
#include "platform/gtk/shell_test_hooks.hpp"

#include <glib.h>

#include <algorithm>
#include <iostream>
#include <utility>
#include <vector>

#include "platform/gtk/glib_ptr.hpp"

namespace panelora::platform {
namespace {

// GLib gives wall-clock microseconds, so 1,500,999 becomes 1,500 ms.
std::int64_t now_ms() { return g_get_real_time() / 1000; }

class AutomationHooks final : public ShellTestHooks {
 public:
  AutomationHooks(std::optional<std::string> page_script, std::int64_t started_at_ms)
      : page_script_(std::move(page_script)), started_at_ms_(started_at_ms) {}

  void web_view_made(WebKitWebView* view) override {
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view),
                                                                TRUE);
  }

  void window_made(GtkWindow* window, WebKitWebView* view) override {
    // Set before the signal is connected, because the map handler reads the view's settings
    // through it.
    view_ = view;
    g_signal_connect(window, "map", G_CALLBACK(on_window_mapped), this);
  }

  // Records a step the first time it happens; prints the line once the window's first
  // frame and the page's first response are both in (either may come last).
  void startup_step(std::string_view step) override {
    // Once the line is out, later steps are ignored.
    if (steps_printed_) return;
    const auto has = [this](std::string_view name) {
      return std::any_of(steps_.begin(), steps_.end(),
                         [name](const auto& seen) { return seen.first == name; });
    };
    if (has(step)) return;
    // The name is kept as a view, not a copy, so its text must outlive this object, as a string
    // literal does. Adding comes before the check below, so whichever awaited step arrives last
    // triggers the printing.
    steps_.emplace_back(step, now_ms());
    if (!has("first-frame") || !has("load-committed")) return;
    steps_printed_ = true;
    std::string line = "PANELORA-STARTUP {\"main\":" + std::to_string(started_at_ms_);
    // Steps appear in order of arrival: a start at 1000, then load-committed at 1300 and
    // first-frame at 1350, gives {"main":1000,"load-committed":1300,"first-frame":1350}.
    for (const auto& [name, at] : steps_) {
      line += ",\"" + std::string(name) + "\":" + std::to_string(at);
    }
    std::cout << line << "}" << std::endl;
  }

  void page_loaded(WebKitWebView* view) override {
    if (!page_script_ || page_script_run_) return;
    // Set before the call, so a reload does not run the script again.
    page_script_run_ = true;
    // The script is a function body, so it must use return to produce a value.
    webkit_web_view_call_async_javascript_function(
        view, page_script_->c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
          GError* raw = nullptr;
          GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &raw));
          GErrorPtr error(raw);
          if (!value) {
            std::cout << "PANELORA-EVAL-ERROR " << message_of(error.get()) << std::endl;
            return;
          }
          GCharPtr json(jsc_value_to_json(value.get(), 0));
          std::cout << "PANELORA-EVAL " << (json ? json.get() : "null") << std::endl;
        },
        nullptr);
  }

 private:
  static void on_window_mapped(GtkWidget* widget, gpointer data) {
    auto& hooks = *static_cast<AutomationHooks*>(data);
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(widget));
    const auto policy =
        webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(hooks.view_));
    std::cout << "PANELORA-RENDERER gsk=" << (renderer ? G_OBJECT_TYPE_NAME(renderer) : "none")
              << " webkit="
              << (policy == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER ? "never" : "always")
              << std::endl;
    hooks.startup_step("window-mapped");
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(widget)) {
      g_signal_connect(clock, "after-paint", G_CALLBACK(on_first_after_paint), &hooks);
    }
  }

  // The first frame the window's surface draws after it is mapped.
  static void on_first_after_paint(GdkFrameClock* clock, gpointer data) {
    static_cast<AutomationHooks*>(data)->startup_step("first-frame");
    // Disconnects itself, since the clock signals every frame; function and data must match those
    // used to connect.
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(on_first_after_paint),
                                         data);
  }

  std::optional<std::string> page_script_;
  bool page_script_run_ = false;
  std::int64_t started_at_ms_;
  std::vector<std::pair<std::string_view, std::int64_t>> steps_;
  bool steps_printed_ = false;
  WebKitWebView* view_ = nullptr;
};

}  // namespace

std::unique_ptr<ShellTestHooks> make_test_hooks(std::optional<std::string> page_script,
                                                std::int64_t started_at_ms) {
  return std::make_unique<AutomationHooks>(std::move(page_script), started_at_ms);
}

}  // namespace panelora::platform
