/*
 * Runs the program's main window: a Win32 window whose whole client area shows a WebView2 page,
 * with a message loop that carries everything between them. `create` makes the window and starts
 * the web view, which is completed by callbacks while `run` pumps messages; the page is loaded
 * only once the controller has arrived. Page messages go through the router, and their replies
 * come back to the page if it is still the app's own. The callbacks and the window procedure share
 * one State, which must outlive the window. Closing the window ends the loop, and `run` returns
 * the exit status.
 */
#include "platform/windows/webview2/main_window.hpp"

#include <memory>
#include <utility>

#include "bridge/main_frame_policy.hpp"
#include "platform/windows/webview2/com_handler.hpp"
#include "platform/windows/webview2/sdk.hpp"
#include "platform/windows/webview2/web_view_rules.hpp"
#include "platform/windows/wide.hpp"
#include "util/log.hpp"

namespace panelora::platform::windows {

// The window's own message: lParam is a heap std::function<void()> to run and free.
constexpr UINT kRunMessage = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"PaneloraMainWindow";
constexpr int kProgramIcon = 1;  // the resource id in panelora.rc

// The window's user data and the WebView2 callbacks point at this one object, so it must stay at
// its address until the window is destroyed. `controller` and `view` are null until on_controller
// fills them, and again after WM_DESTROY.
struct MainWindow::State {
  WindowConfig config;
  HWND window = nullptr;
  WebViewRules rules;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  bool reloaded_after_crash = false;
  int exit_status = 0;  // 1 when the web view could not be made
  // Fullscreen: by F11, or while a player shows itself fullscreen; the frame and
  // place to go back to.
  bool fullscreen = false;
  WINDOWPLACEMENT placement{};  // its length is set where it is read
  // False once the window is going, gone with the window: a reply that comes later
  // (from the traffic worker) is dropped.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

namespace {

// Turns a length at 96 dpi into pixels at `dpi`, rounded to the nearest: 800 at 144 dpi gives 800
// * 144 / 96 = 1200.
int scaled(int value, UINT dpi) {
  return MulDiv(value, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// WM_SIZE already comes while the window is being made, before there is a controller;
// on_controller calls this again to make up for those.
void fit_view(MainWindow::State& state) {
  if (!state.controller) return;
  RECT bounds;
  GetClientRect(state.window, &bounds);
  state.controller->put_Bounds(bounds);
}

void post_reply(MainWindow::State& state, const std::string& text) {
  // The reply goes to the document the view shows now, and only if that is still
  // the app's own: a document that came since is not the one that asked.
  CoString shown;
  if (!state.view || FAILED(state.view->get_Source(shown.put())) ||
      !bridge::bridge_answers(to_utf8(shown.get()), state.config.origin)) {
    return;
  }
  state.view->PostWebMessageAsString(to_wide(text).c_str());
}

// A message that does not parse is logged and gets no reply. For the others the request's id is
// copied into the callback, since the request itself is gone when a late reply arrives.
void on_web_message(MainWindow::State& state, const std::string& text) {
  auto request = bridge::parse_invoke(text);
  if (!request) {
    log::warning(request.error());
    return;
  }
  // The reply may outlive the window and the State, so the callback tests this before it touches
  // `state`: lock() gives null once the State is deleted, and the value is false from WM_DESTROY
  // on.
  std::weak_ptr<bool> alive = state.alive;
  state.config.router->dispatch(
      request.value(), [&state, alive, id = request.value().id](const bridge::Reply& reply) {
        const auto held = alive.lock();
        if (!held || !*held) return;
        post_reply(state, bridge::reply_text(id, reply));
      });
}

// Adopts the one reference make_handler returns. Used as a temporary, it lasts until the end of
// the full expression, by when the WebView2 call has taken a reference of its own.
template <typename Interface, typename Callable>
ComPtr<Interface> handler(Callable callable) {
  return ComPtr<Interface>(make_handler<Interface>(std::move(callable)));
}

void add_events(MainWindow::State& state) {
  ViewEvents events;
  events.rules = &state.rules;
  events.message = [&state](const std::string& text) { on_web_message(state, text); };
  events.page_process_ended = [&state] {
    // The flag is never cleared, so a page that ends its process each time it loads is reloaded
    // once and not in an endless loop.
    if (state.reloaded_after_crash) return;
    state.reloaded_after_crash = true;
    log::warning("The web view's page process ended; reloading the app page once");
    state.view->Reload();
  };
  add_view_events(state.view.get(), events);
}

// Borderless over the whole monitor, and back to the frame and place it had.
void set_fullscreen(MainWindow::State& state, bool on) {
  // Both F11 and the page's player come here. Going on twice would save the fullscreen place over
  // the one to go back to.
  if (on == state.fullscreen) return;
  HWND window = state.window;
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  if (on) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    state.placement.length = sizeof(state.placement);
    // The old place and the monitor's area are both needed before anything changes; if either
    // fails, the window and the flag stay as they were.
    if (!GetWindowPlacement(window, &state.placement) ||
        !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
      return;
    }
    SetWindowLongPtrW(window, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
    const RECT& area = monitor.rcMonitor;
    SetWindowPos(window, HWND_TOP, area.left, area.top, area.right - area.left,
                 area.bottom - area.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  } else {
    // The style is read anew and only the frame's bits are put back, so its other bits survive.
    // SWP_FRAMECHANGED makes Windows work out the frame again, which a changed style alone does
    // not.
    SetWindowLongPtrW(window, GWL_STYLE, style | WS_OVERLAPPEDWINDOW);
    SetWindowPlacement(window, &state.placement);
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  }
  state.fullscreen = on;
}

void add_fullscreen_events(MainWindow::State& state) {
  EventRegistrationToken token;
  state.view->add_ContainsFullScreenElementChanged(
      handler<ICoreWebView2ContainsFullScreenElementChangedEventHandler>([&state](
                                                                             ICoreWebView2* sender,
                                                                             IUnknown*) {
        BOOL contains = FALSE;
        if (SUCCEEDED(sender->get_ContainsFullScreenElement(&contains))) {
          set_fullscreen(state, contains != FALSE);
        }
        return S_OK;
      }).get(),
      &token);
  // With the focus in the web view, keys go to its own window and not to window_procedure, so F11
  // is taken from the controller. Only the key-down counts, or the release would toggle straight
  // back.
  state.controller->add_AcceleratorKeyPressed(
      handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          [&state](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            COREWEBVIEW2_KEY_EVENT_KIND kind{};
            UINT key = 0;
            if (SUCCEEDED(args->get_KeyEventKind(&kind)) &&
                kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN &&
                SUCCEEDED(args->get_VirtualKey(&key)) && key == VK_F11) {
              // Keeps the web view from acting on F11 itself.
              args->put_Handled(TRUE);
              set_fullscreen(state, !state.fullscreen);
            }
            return S_OK;
          })
          .get(),
      &token);
}

void configure_settings(MainWindow::State& state) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(state.view->get_Settings(settings.put()))) return;
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreDefaultScriptDialogsEnabled(TRUE);
  settings->put_AreDevToolsEnabled(state.config.dev_tools ? TRUE : FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
}

// The settings, event handlers and relay script go in before the first navigation, so that they
// already apply to the first document.
void start_page(MainWindow::State& state) {
  configure_settings(state);
  add_events(state);
  add_fullscreen_events(state);
  state.view->AddScriptToExecuteOnDocumentCreated(to_wide(state.config.relay_script).c_str(),
                                                  nullptr);
  if (state.config.server_started) {
    state.view->Navigate(to_wide(state.config.origin + "/").c_str());
  } else {
    // Set before navigating, because the view's events read this same rules object through the
    // pointer add_events gave them.
    state.rules.showing_error_page = true;
    state.view->NavigateToString(to_wide(bridge::port_in_use_page(state.config.port)).c_str());
  }
}

// Failures of the environment and of the controller both end here. They set the exit status and
// post WM_CLOSE, whose default handling destroys the window; WM_DESTROY then ends the loop, and
// `run` returns 1.
HRESULT on_controller(MainWindow::State& state, HRESULT status,
                      ICoreWebView2Controller* controller) {
  if (FAILED(status) || !controller) {
    log::error("The web view could not be created: " +
               windows_error("WebView2", static_cast<DWORD>(status)).message);
    state.exit_status = 1;
    PostMessageW(state.window, WM_CLOSE, 0, 0);
    return S_OK;
  }
  // The callback's argument is only lent, while ComPtr adopts a reference without adding one, so
  // one is added first.
  controller->AddRef();
  state.controller = ComPtr<ICoreWebView2Controller>(controller);
  if (FAILED(controller->get_CoreWebView2(state.view.put())) || !state.view) {
    log::error("The web view came without its view");
    state.exit_status = 1;
    PostMessageW(state.window, WM_CLOSE, 0, 0);
    return S_OK;
  }
  fit_view(state);
  start_page(state);
  return S_OK;
}

// A window procedure's LPARAM and the window's user data carry pointers by Win32's
// contract, hence the integer-to-pointer casts (NOLINT below).
LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  auto* state = reinterpret_cast<MainWindow::State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      // NOLINTNEXTLINE(performance-no-int-to-ptr)
      const auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      // The State pointer that CreateWindowExW was given. Some messages, such as the first
      // WM_GETMINMAXINFO, come before this one and find `state` null, hence the checks below.
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case kRunMessage: {
      // NOLINTNEXTLINE(performance-no-int-to-ptr)
      std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
      // `work` owns the function before this test, so it is freed even when it is not run.
      if (state && *work) (*work)();
      return 0;
    }
    case WM_GETMINMAXINFO:
      if (state) {
        // The minimum is the page's (the client area's); the frame comes on top.
        const UINT dpi = GetDpiForWindow(window);
        RECT frame{0, 0, scaled(state->config.min_width, dpi),
                   scaled(state->config.min_height, dpi)};
        AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)),
                                 FALSE, 0, dpi);
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize.x = frame.right - frame.left;
        info->ptMinTrackSize.y = frame.bottom - frame.top;
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      // NOLINTNEXTLINE(performance-no-int-to-ptr)
      const auto* suggested = reinterpret_cast<RECT*>(lparam);
      // Windows suggests a rectangle for the new scale; taking it changes the size, and the
      // WM_SIZE that follows fits the view.
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (state) fit_view(*state);
      return 0;
    case WM_DESTROY:
      // Replies are cut off first, then the controller is closed while it is still held, and the
      // references go last. The State itself stays, as later messages such as WM_NCDESTROY still
      // read it.
      if (state) {
        *state->alive = false;
        if (state->controller) state->controller->Close();
        state->view.reset();
        state->controller.reset();
        state->environment.reset();
      }
      PostQuitMessage(0);
      return 0;
    default:
      // Messages without a case above, WM_CLOSE among them, are offered to the configured hook;
      // true means handled, false leaves them to Windows.
      if (state && state->config.other_messages &&
          state->config.other_messages(message, wparam, static_cast<std::intptr_t>(lparam))) {
        return 0;
      }
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

MainWindow::MainWindow(WindowConfig config) : state_(new State) {
  // Copied before `config` is moved from, which would leave these members unspecified.
  state_->rules.origin = config.origin;
  state_->rules.opener = config.opener;
  state_->config = std::move(config);
}

MainWindow::~MainWindow() {
  // Still set only if `run` has not finished. DestroyWindow runs WM_DESTROY before it returns, and
  // that uses the State, so the delete comes after.
  if (state_->window) DestroyWindow(state_->window);
  delete state_;
}

void* MainWindow::handle() const { return state_->window; }

// Success means the web view was started, not that it is there: the callbacks below need the
// message loop, so a later failure shows only in the exit status of `run`.
Result<void> MainWindow::create(const WebView2Runtime& runtime, const std::wstring& data_folder) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kProgramIcon));
  window_class.hIconSm = window_class.hIcon;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = CreateSolidBrush(RGB(0x0e, 0x0e, 0x10));
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&window_class)) return last_error("cannot register the window class");

  // Made at the system's scale first, then sized for the monitor it landed on.
  const auto& config = state_->config;
  state_->window = CreateWindowExW(0, kWindowClass, config.title.c_str(), WS_OVERLAPPEDWINDOW,
                                   CW_USEDEFAULT, CW_USEDEFAULT, config.width, config.height,
                                   nullptr, nullptr, instance, state_);
  if (!state_->window) return last_error("cannot create the window");
  const UINT dpi = GetDpiForWindow(state_->window);
  RECT frame{0, 0, scaled(config.width, dpi), scaled(config.height, dpi)};
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  SetWindowPos(state_->window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(state_->window, SW_SHOWDEFAULT);
  UpdateWindow(state_->window);

  State& state = *state_;
  const HRESULT status = runtime.create_environment(
      data_folder, handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                       [&state](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
                         if (FAILED(result) || !environment) {
                           // A success code without an environment becomes E_FAIL, so that the
                           // logged error carries a failure code.
                           return on_controller(state, FAILED(result) ? result : E_FAIL, nullptr);
                         }
                         environment->AddRef();
                         state.environment = ComPtr<ICoreWebView2Environment>(environment);
                         return environment->CreateCoreWebView2Controller(
                             state.window,
                             handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                                 [&state](HRESULT done, ICoreWebView2Controller* controller) {
                                   return on_controller(state, done, controller);
                                 })
                                 .get());
                       })
                       .get());
  if (FAILED(status)) return windows_error("cannot start the web view", static_cast<DWORD>(status));
  return {};
}

int MainWindow::run() {
  MSG message;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The window is destroyed by now; null keeps the destructor and channels_arrived from using its
  // old handle.
  state_->window = nullptr;
  return state_->exit_status;
}

// To be called after `create`, as the handle is copied here. The returned function touches no
// State, so another thread may call it; the work runs on the window's thread.
PostToWindow MainWindow::poster() {
  HWND window = state_->window;
  return [window](std::function<void()> work) {
    auto* heap = new std::function<void()>(std::move(work));
    // A posted pointer belongs to the window procedure; if posting fails nobody else will free it.
    if (!PostMessageW(window, kRunMessage, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
  };
}

void MainWindow::channels_arrived() {
  if (!state_->window) return;
  // SetForegroundWindow does not restore a minimized window, so that is done first.
  if (IsIconic(state_->window)) ShowWindow(state_->window, SW_RESTORE);
  SetForegroundWindow(state_->window);
  CoString shown;
  // The event only says there is something to take, so it carries nothing from outside.
  if (state_->view && SUCCEEDED(state_->view->get_Source(shown.put())) &&
      bridge::bridge_answers(to_utf8(shown.get()), state_->config.origin)) {
    state_->view->ExecuteScript(L"window.dispatchEvent(new Event('panelora:launch'))", nullptr);
  }
}

}  // namespace panelora::platform::windows
