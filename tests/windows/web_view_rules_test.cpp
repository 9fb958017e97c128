// The WebView2 host's rules against stand-ins of the SDK's own interfaces (generated
// from the WebView2.h the program is built with): what reaches the bridge, where the
// top-level document and the frames may go, new windows and downloads, and the
// channels a later start hands over.
#include "platform/windows/webview2/web_view_rules.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bridge/command_router.hpp"
#include "cli/channel_args.hpp"
#include "platform/windows/webview2/com_handler.hpp"
#include "platform/windows/wide.hpp"
#include "webview2_stubs.h"

namespace panelora::platform::windows {
namespace {

// Runs the host's event handlers without a browser. Host wires the rules, a recording opener and a
// fake view together through add_view_events, and the view keeps the handlers it is given. A test
// then fills in a fake event, invokes the kept handler directly and reads the outcome from the
// event's own flags, from the URLs the opener was asked for or from the texts delivered to the
// bridge. The last two tests need none of this and call handed_over_items on plain strings.
constexpr std::string_view kOrigin = "http://localhost:1420";

// A string the way the SDK hands one out: the caller frees it with CoTaskMemFree.
HRESULT hand_out(const std::wstring& text, LPWSTR* out) {
  // Room for the terminating zero as well, in bytes: a text of three units takes (3 + 1) * 2 = 8.
  // The copy below takes the zero along, since c_str() ends with one.
  const auto bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

class RecordingOpener final : public bridge::UrlOpener {
 public:
  Result<void> open(const std::string& url) override {
    opened.push_back(url);
    return {};
  }
  // In the order asked for. An empty list means that nothing would have left for the browser.
  std::vector<std::string> opened;
};

// The view: records which handlers the host adds, and keeps them to be called.
class FakeView final : public StubICoreWebView2_4 {
 public:
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return hand_out(source, uri); }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken*) override {
    return keep("WebMessageReceived", message, h);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken*) override {
    return keep("NavigationStarting", navigation, h);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken*) override {
    return keep("FrameNavigationStarting", frame_navigation, h);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken*) override {
    return keep("NewWindowRequested", new_window, h);
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken*) override {
    return keep("DownloadStarting", download, h);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                    EventRegistrationToken*) override {
    // Noted by name alone: the handler is not kept, so no test here can invoke it.
    added.insert("PermissionRequested");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler*,
                                              EventRegistrationToken*) override {
    added.insert("ProcessFailed");
    return S_OK;
  }
  // The way to the frames' own messages: the host must never ask for it.
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler*,
                                             EventRegistrationToken*) override {
    // Being noted is enough to fail the first test, which compares the whole set of names.
    added.insert("FrameCreated");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    // The later view interfaces extend the first one in a single chain, so one pointer serves for
    // all three ids. Other ids go to the stub.
    if (riid == IID_ICoreWebView2 || riid == IID_ICoreWebView2_2 || riid == IID_ICoreWebView2_3) {
      *object = static_cast<ICoreWebView2*>(this);
      // COM hands out an owned reference here. Without this the caller's Release would give up a
      // reference it never got.
      AddRef();
      return S_OK;
    }
    return StubICoreWebView2_4::QueryInterface(riid, object);
  }

  std::wstring source = L"http://localhost:1420/";
  std::set<std::string> added;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> message;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> frame_navigation;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  ComPtr<ICoreWebView2DownloadStartingEventHandler> download;

 private:
  // Shared by the add_ methods whose handlers the tests invoke: notes the event's name and stores
  // the handler in that event's slot. A second handler for the same event would replace the first.
  template <typename Handler>
  HRESULT keep(const char* name, ComPtr<Handler>& slot, Handler* handler) {
    added.insert(name);
    // The handler is called long after the add_ call has returned, so the view needs a reference
    // of its own; the host may drop its one as soon as it has registered.
    handler->AddRef();
    slot = ComPtr<Handler>(handler);
    return S_OK;
  }
};

class FakeMessage final : public StubICoreWebView2WebMessageReceivedEventArgs {
 public:
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return hand_out(source, uri); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    // What the SDK answers for a message that was posted as an object.
    if (!is_string) return E_INVALIDARG;
    return hand_out(body, text);
  }
  // The document that posted the message, which can differ from FakeView::source, the document the
  // view shows.
  std::wstring source;
  std::wstring body;
  bool is_string = true;
};

class FakeNavigation final : public StubICoreWebView2NavigationStartingEventArgs {
 public:
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return hand_out(uri, out); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = user;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  std::wstring uri;
  BOOL user = FALSE;
  // Starts as FALSE, so a handler that lets the navigation pass need not touch it.
  BOOL cancel = FALSE;
};

class FakeNewWindow final : public StubICoreWebView2NewWindowRequestedEventArgs {
 public:
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return hand_out(uri, out); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = user;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
    // The mere call counts, whatever view was passed.
    given_a_view = true;
    return S_OK;
  }
  std::wstring uri;
  BOOL user = FALSE;
  BOOL handled = FALSE;
  bool given_a_view = false;
};

class FakeDownload final : public StubICoreWebView2DownloadStartingEventArgs {
 public:
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  BOOL cancel = FALSE;
  BOOL handled = FALSE;
};

// The rules point at the opener, the events at the rules, and the callback captures this, so a
// Host has to stay where it was built. Tests make it a local and never copy it.
struct Host {
  Host() {
    rules.origin = std::string(kOrigin);
    rules.opener = &opener;
    ViewEvents events;
    events.rules = &rules;
    events.message = [this](std::string text) { delivered.push_back(std::move(text)); };
    add_view_events(&view, events);
  }
  // Members are destroyed in reverse order: the view, with the handlers it keeps, goes before the
  // rules and the opener those handlers use.
  RecordingOpener opener;
  WebViewRules rules;
  FakeView view;
  std::vector<std::string> delivered;
};

TEST(WebViewEvents, HandlesTheTopLevelDocumentAndNoFrameMessages) {
  Host host;
  // Compares the full set, so a handler that is missing fails the test just as one too many does.
  EXPECT_EQ(host.view.added,
            (std::set<std::string>{"WebMessageReceived", "NavigationStarting",
                                   "FrameNavigationStarting", "NewWindowRequested",
                                   "DownloadStarting", "PermissionRequested", "ProcessFailed"}));
}

TEST(WebViewEvents, OnlyTheAppPagesOwnDocumentReachesTheBridge) {
  const std::wstring call = LR"({"id":1,"command":"plugin:launch|take","args":{}})";
  struct Case {
    const char* name;
    std::wstring source;  // the document that posted
    std::wstring shown;   // the document the view shows
    std::wstring body;
    bool is_string;
    bool delivered;
  };
  const std::vector<Case> cases = {
      {"the app page", L"http://localhost:1420/", L"http://localhost:1420/", call, true, true},
      {"the app page, deep", L"http://localhost:1420/wall?x#y", L"http://localhost:1420/", call,
       true, true},
      {"a player's frame", L"http://localhost:1421/", L"http://localhost:1420/", call, true, false},
      {"a port that only starts like ours", L"http://localhost:14200/", L"http://localhost:1420/",
       call, true, false},
      {"another host", L"https://evil.example/", L"http://localhost:1420/", call, true, false},
      {"the app's origin while the view shows another page", L"http://localhost:1420/",
       L"https://evil.example/", call, true, false},
      {"an object, not a string", L"http://localhost:1420/", L"http://localhost:1420/", call, false,
       false},
      {"larger than the bridge takes", L"http://localhost:1420/", L"http://localhost:1420/",
       std::wstring(bridge::kMaxInvokeBytes + 1, L'x'), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    host.view.source = c.shown;
    FakeMessage message;
    message.source = c.source;
    message.body = c.body;
    message.is_string = c.is_string;
    // Stops here if no handler was registered, before the null pointer is used.
    ASSERT_TRUE(host.view.message);
    // A refused message still answers S_OK; the refusal shows only in nothing being delivered.
    EXPECT_EQ(host.view.message->Invoke(&host.view, &message), S_OK);
    if (c.delivered) {
      ASSERT_EQ(host.delivered.size(), 1U);
      EXPECT_EQ(host.delivered[0], to_utf8(c.body));
    } else {
      EXPECT_TRUE(host.delivered.empty());
    }
  }
}

TEST(WebViewEvents, MessagesKeepTheirTextWhole) {
  Host host;
  FakeMessage message;
  message.source = L"http://localhost:1420/";
  // A channel title with an accent and an emoji (a surrogate pair in UTF-16).
  message.body = L"{\"t\":\"caf\u00e9 \U0001F600\"}";
  host.view.message->Invoke(&host.view, &message);
  ASSERT_EQ(host.delivered.size(), 1U);
  // The accented letter becomes two bytes, and the two UTF-16 units of the emoji become a single
  // four-byte sequence. Converting each unit by itself would break it.
  EXPECT_EQ(host.delivered[0], "{\"t\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\"}");
}

TEST(WebViewEvents, TopLevelNavigationsStayOnTheApp) {
  struct Case {
    std::wstring uri;
    BOOL user;
    bool cancelled;
    std::vector<std::string> opened;
  };
  // Cancelling and opening are separate outcomes. Whatever leaves the app's origin is cancelled,
  // but the browser gets it just when the user started it and it is a web address: the file,
  // script and mail cases are cancelled and opened nowhere.
  const std::vector<Case> cases = {
      {L"http://localhost:1420/", FALSE, false, {}},
      {L"http://localhost:1420/some/deep?link#x", TRUE, false, {}},
      {L"https://www.twitch.tv/somebody", TRUE, true, {"https://www.twitch.tv/somebody"}},
      // A script's navigation opens nothing.
      {L"https://www.twitch.tv/somebody", FALSE, true, {}},
      {L"http://localhost:14200/", TRUE, true, {"http://localhost:14200/"}},
      {L"file:///C:/Windows/win.ini", TRUE, true, {}},
      {L"javascript:alert(1)", TRUE, true, {}},
      {L"mailto:someone@example.com", TRUE, true, {}},
      {L"about:blank", FALSE, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_utf8(c.uri));
    // A new host for each case, so that the limit on how often the browser opens, tested below,
    // does not carry over from one case to the next.
    Host host;
    FakeNavigation navigation;
    navigation.uri = c.uri;
    navigation.user = c.user;
    host.view.navigation->Invoke(&host.view, &navigation);
    EXPECT_EQ(navigation.cancel != FALSE, c.cancelled);
    EXPECT_EQ(host.opener.opened, c.opened);
  }
}

TEST(WebViewEvents, AUserNavigationAwayOpensTheBrowserOncePerSecondAtMost) {
  Host host;
  // No wait between the rounds, so all three fall within the limit. Every one is cancelled, but
  // only the first reaches the opener: the limit holds back the browser, not the cancelling.
  for (int i = 0; i < 3; ++i) {
    FakeNavigation navigation;
    navigation.uri = L"https://www.twitch.tv/somebody";
    navigation.user = TRUE;
    host.view.navigation->Invoke(&host.view, &navigation);
    EXPECT_TRUE(navigation.cancel);
  }
  EXPECT_EQ(host.opener.opened, std::vector<std::string>{"https://www.twitch.tv/somebody"});
}

TEST(WebViewEvents, TheLocalErrorPageMayShowWhereNothingElseMay) {
  Host host;
  // This flag alone makes the difference: the same about:blank is cancelled in the table of
  // top-level navigations above.
  host.rules.showing_error_page = true;
  FakeNavigation navigation;
  navigation.uri = L"about:blank";
  host.view.navigation->Invoke(&host.view, &navigation);
  EXPECT_FALSE(navigation.cancel);
}

TEST(WebViewEvents, FramesLoadButNeverMailOrPhone) {
  // Frames are not held to the app's origin, unlike the top-level document. The capital TEL shows
  // that the scheme is matched without regard to case.
  const std::vector<std::pair<std::wstring, bool>> cases = {
      {L"https://player.twitch.tv/?channel=x&parent=localhost", false},
      {L"http://localhost:1421/?channel=x", false},
      {L"mailto:someone@example.com", true},
      {L"TEL:+123", true},
  };
  for (const auto& [uri, cancelled] : cases) {
    SCOPED_TRACE(to_utf8(uri));
    Host host;
    FakeNavigation navigation;
    navigation.uri = uri;
    host.view.frame_navigation->Invoke(&host.view, &navigation);
    EXPECT_EQ(navigation.cancel != FALSE, cancelled);
    EXPECT_TRUE(host.opener.opened.empty());
  }
}

TEST(WebViewEvents, NoNewWindowEverOpensAndOnlyAClickedWebLinkGoesToTheBrowser) {
  struct Case {
    std::wstring uri;
    BOOL user;
    std::vector<std::string> opened;
  };
  const std::vector<Case> cases = {
      {L"https://www.twitch.tv/somebody", TRUE, {"https://www.twitch.tv/somebody"}},
      {L"https://ads.example/popup", FALSE, {}},
      {L"mailto:someone@example.com", TRUE, {}},
      {L"file:///C:/Windows/win.ini", TRUE, {}},
      {L"ms-settings:privacy", TRUE, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_utf8(c.uri));
    Host host;
    FakeNewWindow request;
    request.uri = c.uri;
    request.user = c.user;
    host.view.new_window->Invoke(&host.view, &request);
    // Set for the refused requests too: left unhandled, WebView2 would open a window of its own.
    EXPECT_TRUE(request.handled);
    EXPECT_FALSE(request.given_a_view);
    EXPECT_EQ(host.opener.opened, c.opened);
  }
}

TEST(WebViewEvents, EveryDownloadIsCancelled) {
  Host host;
  FakeDownload download;
  host.view.download->Invoke(&host.view, &download);
  EXPECT_TRUE(download.cancel);
  // Cancelling stops the transfer; marking it handled also keeps WebView2's download dialog from
  // showing.
  EXPECT_TRUE(download.handled);
}

TEST(HandedOver, EachItemIsCheckedAgain) {
  std::size_t refused = 0;
  const auto items = handed_over_items(
      {"Some_Name", "https://www.twitch.tv/other/?ref=x", "panelora:wall?channels=a,b", "bad name!",
       "C:\\Windows\\win.ini", "--test-eval=C:\\x.js", "https://evil.example/x"},
      refused);
  // Names come out in lower case and a channel's address is cut down to its name, without the
  // query. The app's own link is compared with what launch_item makes of it, so this test does not
  // fix that form.
  EXPECT_EQ(items, (std::vector<std::string>{"some_name", "other",
                                             *cli::launch_item("panelora:wall?channels=a,b")}));
  // Seven items went in and three came out; the bad name, the file path, the switch and the
  // address on another host are counted here.
  EXPECT_EQ(refused, 4U);
}

TEST(HandedOver, NoMoreThanTheCommandLineTakes) {
  std::vector<std::string> many;
  // All names differ, so the limit alone can shorten the list. The first ones are kept in order,
  // and the 20 beyond it are counted as refused although each is a valid name.
  for (std::size_t i = 0; i < cli::kMaxChannelArgs + 20; ++i)
    many.push_back("c" + std::to_string(i));
  std::size_t refused = 0;
  const auto items = handed_over_items(many, refused);
  EXPECT_EQ(items.size(), cli::kMaxChannelArgs);
  EXPECT_EQ(items.front(), "c0");
  EXPECT_EQ(refused, 20U);
}

}  // namespace
}  // namespace panelora::platform::windows
