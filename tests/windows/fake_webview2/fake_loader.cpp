// A stand-in for WebView2Loader.dll, for running the real panelora.exe under Wine,
// which has no WebView2 runtime: it answers as an installed runtime would, hands the
// program an environment, a controller and a view made of the stand-ins generated
// from WebView2.h, and writes what the program does with them to the file that
// PANELORA_FAKE_WEBVIEW2_LOG names, one line per event. After the program's first
// navigation it plays the page: one command call from the app's top document and one
// from a player's frame, the latter of which must get no reply.
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>

#include "platform/windows/webview2/sdk.hpp"
#include "platform/windows/wide.hpp"
#include "webview2_fake_stubs.h"

namespace {

using panelora::platform::windows::to_utf8;

// Appends one event and closes the file again, so each line has left the program's buffers before
// the next step runs. With the variable unset, nothing is written and the calls still answer.
// Binary append mode keeps the newline as a single byte.
void note(const std::string& line) {
  const wchar_t* path = _wgetenv(L"PANELORA_FAKE_WEBVIEW2_LOG");
  if (!path) return;
  if (FILE* file = _wfopen(path, L"ab")) {
    std::fputs((line + "\n").c_str(), file);
    std::fclose(file);
  }
}

// Copies the text into COM task memory, since WebView2 callers release returned strings with
// CoTaskMemFree. The size includes the terminator: with two-byte wchar_t, "ab" takes (2 + 1) * 2 =
// 6 bytes.
HRESULT hand_out(const std::wstring& text, LPWSTR* out) {
  const auto bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// Event arguments with a fixed source and body. Navigate builds them on its stack, so they last
// only for the handler call they are passed to.
class Message final : public StubICoreWebView2WebMessageReceivedEventArgs {
 public:
  Message(std::wstring source, std::wstring body)
      : source_(std::move(source)), body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return hand_out(source_, uri); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    return hand_out(body_, text);
  }

 private:
  std::wstring source_;
  std::wstring body_;
};

class Navigation final : public StubICoreWebView2NavigationStartingEventArgs {
 public:
  explicit Navigation(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return hand_out(uri_, out); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = FALSE;
    return S_OK;
  }
  // Only records the decision; Navigate reads it once the handler has returned.
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancelled = value != FALSE;
    return S_OK;
  }
  bool cancelled = false;

 private:
  std::wstring uri_;
};

// One key-down event for the given virtual key. Whether the program marks it handled is accepted
// but not kept.
class KeyPress final : public StubICoreWebView2AcceleratorKeyPressedEventArgs {
 public:
  explicit KeyPress(UINT key) : key_(key) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    *kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    *key = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL) override { return S_OK; }

 private:
  UINT key_;
};

// Logs each of these settings as the number passed in, so FALSE for the developer tools gives
// "setting dev-tools 0".
class Settings final : public StubICoreWebView2Settings {
 public:
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) override {
    note("setting host-objects " + std::to_string(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
    note("setting dev-tools " + std::to_string(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override {
    note("setting web-messages " + std::to_string(value));
    return S_OK;
  }
};

// The handlers for messages and navigation must be registered before Navigate, which calls them
// directly and skips one that is still null.
class View final : public StubICoreWebView2_4 {
 public:
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    // A COM out parameter carries a reference that the caller releases, so one is added although
    // the object is a member.
    settings_.AddRef();
    *out = &settings_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return hand_out(source_, uri); }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken*) override {
    // The pointer is used after this call returns, so it needs a reference of its own. There is
    // one slot: a later registration replaces the earlier handler.
    h->AddRef();
    message_ = h;
    note("added WebMessageReceived");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken*) override {
    h->AddRef();
    navigation_ = h;
    note("added NavigationStarting");
    return S_OK;
  }
  // The handlers of this event and the next two are not kept, because nothing here raises those
  // events; the log shows only that the program registered.
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler*,
                                                 EventRegistrationToken*) override {
    note("added DownloadStarting");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    note("added NewWindowRequested");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler*,
                                             EventRegistrationToken*) override {
    note("added FrameCreated");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
    const std::wstring text(script);
    // The script is reduced to one of two labels, which keeps its text out of the log.
    note(std::string("added script ") +
         (text.find(L"chrome.webview") != std::wstring::npos ? "webview-relay" : "other"));
    return S_OK;
  }
  // Nothing is run and the completion handler is not called, so a caller gets no script result.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler*) override {
    note("execute " + to_utf8(script));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    note("reply " + to_utf8(text));
    return S_OK;
  }
  // Plays a whole page load inside the call: the starting event, the new source, both messages and
  // the window checks are finished before the caller gets control back.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    note("navigate " + to_utf8(uri));
    Navigation navigation(uri);
    if (navigation_) navigation_->Invoke(this, &navigation);
    // Leaving here keeps the old source, about:blank at first, and sends no messages.
    if (navigation.cancelled) {
      note("cancelled " + to_utf8(uri));
      return S_OK;
    }
    // Set before the messages, as the first one carries it as its origin and a handler may ask the
    // view for it.
    source_ = uri;
    if (!message_) return S_OK;
    // The page asks for the channels waiting for it, then a player's frame tries too.
    Message from_page(source_, LR"({"id":1,"command":"plugin:launch|take","args":{}})");
    message_->Invoke(this, &from_page);
    Message from_frame(L"http://localhost:1421/",
                       LR"({"id":2,"command":"plugin:launch|take","args":{}})");
    message_->Invoke(this, &from_frame);
    // Runs before the closing note, so the window checks' lines precede "page done" in the log.
    if (after_page_) after_page_();
    note("page done");
    return S_OK;
  }
  // What the controller does once the page has run (it knows the window).
  std::function<void()> after_page_;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    // These interfaces form a single inheritance chain below ICoreWebView2_4, so one pointer
    // serves all three ids. Other ids go to the generated stub.
    if (riid == IID_ICoreWebView2 || riid == IID_ICoreWebView2_2 || riid == IID_ICoreWebView2_3) {
      *object = static_cast<ICoreWebView2*>(this);
      AddRef();
      return S_OK;
    }
    return StubICoreWebView2_4::QueryInterface(riid, object);
  }

 private:
  Settings settings_;
  std::wstring source_ = L"about:blank";
  ICoreWebView2WebMessageReceivedEventHandler* message_ = nullptr;
  ICoreWebView2NavigationStartingEventHandler* navigation_ = nullptr;
};

// Owns the view and lends it a callback that captures this, so the object must stay at one
// address; it does, as a member of the one heap-allocated environment.
class Controller final : public StubICoreWebView2Controller {
 public:
  Controller() {
    view_.after_page_ = [this] { window_checks(); };
  }
  HWND window = nullptr;
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler* h, EventRegistrationToken*) override {
    h->AddRef();
    keys_ = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    view_.AddRef();
    *out = &view_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    // Logs the size without the position: left 10, top 20, right 810, bottom 620 gives "bounds
    // 800x600".
    note("bounds " + std::to_string(bounds.right - bounds.left) + "x" +
         std::to_string(bounds.bottom - bounds.top));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    note("closed");
    return S_OK;
  }

 private:
  // The smallest the user may make the window, less its frame; then F11 twice.
  void window_checks() {
    MINMAXINFO limits{};
    // SendMessageW returns only after the window procedure has handled the message, so the limits
    // can be read right away.
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    RECT outer{};
    RECT inner{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &inner);
    // An outer width of 816 and an inner one of 800 give a frame of 16; a minimum track width of
    // 916 is then logged as a page width of 900.
    const long frame_x = (outer.right - outer.left) - (inner.right - inner.left);
    const long frame_y = (outer.bottom - outer.top) - (inner.bottom - inner.top);
    note("minimum page " + std::to_string(limits.ptMinTrackSize.x - frame_x) + "x" +
         std::to_string(limits.ptMinTrackSize.y - frame_y));
    MONITORINFO monitor{};
    // GetMonitorInfoW needs the structure's size filled in beforehand.
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    note("monitor " + std::to_string(monitor.rcMonitor.right - monitor.rcMonitor.left) + "x" +
         std::to_string(monitor.rcMonitor.bottom - monitor.rcMonitor.top));
    if (!keys_) return;
    for (int press = 0; press < 2; ++press) {
      // Noted before the handler runs, so whatever the key press causes to be logged follows this
      // line.
      note("press F11");
      KeyPress key(VK_F11);
      keys_->Invoke(this, &key);
    }
  }

  View view_;
  ICoreWebView2AcceleratorKeyPressedEventHandler* keys_ = nullptr;
};

class Environment final : public StubICoreWebView2Environment {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    note("controller for window " + to_utf8(title));
    // Must precede the callback, because the program may navigate from inside it and the window
    // checks would then use this handle.
    controller_.window = window;
    return done->Invoke(S_OK, &controller_);
  }

 private:
  Controller controller_;
};

// Built on first use and shared by later calls, so they all get the same controller and view. It
// is never deleted, so pointers the program still holds at exit stay valid.
Environment* environment() {
  static Environment* made = new Environment;  // lives as long as the process
  return made;
}

}  // namespace

// A version string together with S_OK is how the loader reports an installed runtime.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  return hand_out(L"0.0.0.0 stand-in", version);
}

// Completes at once: the handler runs before this returns, and its result becomes the return
// value. The browser folder and the options are ignored; a null user data folder is logged as
// empty text.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  note("user data " + to_utf8(user_data_folder ? user_data_folder : L""));
  return done->Invoke(S_OK, environment());
}
