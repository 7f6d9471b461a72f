// The Windows shell's decisions about its web view, against stand-ins for the runtime's objects: the
// page it serves, the bridge's answers, the events, the navigation policy, new windows, the opener
// and the drag, all through the real window and message loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "app/app_context.hpp"
#include "app/embedded_assets.hpp"
#include "platform/known_folders.hpp"
#include "platform/utf8_path.hpp"
#include "platform/win32/wide.hpp"
#include "settings/settings.hpp"
#include "shell/opener.hpp"
#include "support/scratch_dir.hpp"
#include "win32/stand_ins.hpp"

namespace marloch {
namespace {

using nlohmann::json;
using shell::win32::ComPtr;
using shell::win32::Win32App;
using namespace std::chrono_literals;
using test::make;
using test::StandInEnvironment;

// The page's own address: messages from this source are the only ones answered, navigation to it
// is allowed, and the host is expected to navigate to it exactly once on start.
constexpr std::wstring_view own = L"https://app.localhost/index.html";

// Records whatever the handler passes to put_Cancel, so cancelled() can report it; it starts
// FALSE, so a handler that never touches it counts as allowing the navigation.
class NavigationArgs final : public test::StandIn<ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit NavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
  BOOL cancel = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return *out = test::co_string(uri_), S_OK; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override { return cancel = v, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { return *out = cancel, S_OK; }

 private:
  std::wstring uri_;
};

// The handler is expected to set handled for every address, refused schemes included, so the
// opener decides and no window is left to the runtime.
class NewWindowArgs final : public test::StandIn<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return *out = test::co_string(uri_), S_OK; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override { return handled = v, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return *out = handled, S_OK; }

 private:
  std::wstring uri_;
};

// Carries the sender's source and the message as JSON text; the UTF-8 text is widened here, so
// characters such as "ü" reach the host the way the runtime would deliver them.
class MessageArgs final : public test::StandIn<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::string json) : source_(std::move(source)), json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return *out = test::co_string(source_), S_OK; }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    return *out = test::co_string(platform::win32::wide(json_)), S_OK;
  }

 private:
  std::wstring source_;
  std::string json_;
};

class Request final : public test::StandIn<ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return *out = test::co_string(uri_), S_OK; }

 private:
  std::wstring uri_;
};

// Keeps whatever response the host puts, so request() can read its status, headers and body after
// the handler returns.
class ResourceArgs final : public test::StandIn<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceArgs(std::wstring uri) : request_(make<Request>(std::move(uri))) {}
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    return test::give(request_, out);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override {
    return response = r, S_OK;
  }

 private:
  ComPtr<Request> request_;
};

// Commands of the test's own: answers from other threads, twice, never; events from a worker.
bool test_command(shell::AppHandle& app, shell::PageCall call) {
  if (call.name == "echo") {
    call.respond(call.args.dump());
  } else if (call.name == "later") {
    // The responder is copied into a detached thread and called 20 ms later from that thread; the
    // test still expects the reply, and expects it posted from the UI thread.
    std::thread([respond = call.respond] {
      std::this_thread::sleep_for(20ms);
      respond(std::string("\"late\""));
    }).detach();
  } else if (call.name == "twice") {
    // Only the first answer may reach the page: the test expects {"ok":1} and counts a single
    // reply for this call.
    call.respond(std::string("1"));
    call.respond(std::string("2"));
  } else if (call.name == "never") {
    // the responder is dropped unanswered
  } else if (call.name == "emit_many") {
    // A missing "count" gives 0, so no events are emitted.
    int count = call.args.value("count", 0);
    // Emits from a worker while the call itself is answered at once; app is captured by reference
    // and outlives the thread only because the test waits until every event has arrived.
    std::thread([&app, count] {
      for (int i = 0; i < count; ++i) app.emit("progress", std::to_string(i));
    }).detach();
    call.respond(std::string("null"));
  } else {
    return false;
  }
  return true;
}

class WebViewHost : public ::testing::Test {
 protected:
  // Takes the environment as an argument so WithoutRuntime can start with a runtime marked old;
  // the opener only records targets and message boxes only record their text, so nothing leaves
  // the test.
  void start(ComPtr<StandInEnvironment> env) {
    environment = env;
    shell::AppBuilder builder;
    builder.plugin(shell::opener_plugin([this](const std::string& target, std::string_view) -> shell::Answer {
      opened.push_back(target);
      return std::string("null");
    }));
    builder.invoke_handler(test_command);
    auto context = app::app_context(built_in_settings(), app::page_assets(), app::window_icon_png());
    shell::win32::System system{
        test::stand_in_factory(env),
        [this](const std::string&, const std::string& text) { boxes.push_back(text); }};
    // The scratch directory becomes the app's data directory, which is why "appData" later
    // resolves inside dir.
    app = std::make_unique<Win32App>(std::move(builder), std::move(context), dir.path(), system);
    started = app->start();
  }
  void SetUp() override { start(make<StandInEnvironment>()); }

  // Reaches the web view through the environment's controller, so it is only usable once start()
  // has created the view.
  test::StandInWebView& view() { return *environment->controller->view.Get(); }

  // Sends one message as the page at `source` would, and serves the loop until `replies` answers
  // (of any call) have come back.
  void send(const std::wstring& source, const json& message) {
    // The message is serialized to text and handed directly to the handler the host registered, as
    // the runtime would do.
    auto args = make<MessageArgs>(source, message.dump());
    ASSERT_EQ(view().web_message_received->Invoke(&view(), args.Get()), S_OK);
  }
  // Each posted text is parsed and only messages with a "reply" key are kept; event batches are
  // skipped.
  std::vector<json> replies() {
    std::vector<json> out;
    for (const auto& text : view().posted) {
      json m = json::parse(text);
      if (m.contains("reply")) out.push_back(m);
    }
    return out;
  }
  // Each call gets its own id, "t:1", "t:2" and so on, so its reply can be picked out; the call
  // travels double encoded, as a JSON text inside "text".
  json call(const std::string& cmd, const json& args = json::object()) {
    std::string id = "t:" + std::to_string(++calls);
    send(std::wstring(own), {{"id", id}, {"text", json{{"cmd", cmd}, {"args", args}}.dump()}});
    json reply;
    // Serves the loop for up to 10 s; if no reply with this id arrives, the result stays null and
    // the comparison in the test fails instead of throwing.
    app->wait_until(
        [&] {
          for (const auto& r : replies()) {
            if (r["id"] == id) reply = r;
          }
          return !reply.is_null();
        },
        10s);
    // The reply is JSON text inside JSON: {"id":"t:1","reply":"{\"ok\":\"1.0.94\"}"} becomes
    // {"ok":"1.0.94"}.
    return reply.is_null() ? json() : json::parse(reply["reply"].get<std::string>());
  }
  // The handler's return value is ignored; only the cancel flag it leaves on fresh args is
  // reported.
  BOOL cancelled(ICoreWebView2NavigationStartingEventHandler* handler, const std::wstring& uri) {
    auto args = make<NavigationArgs>(uri);
    handler->Invoke(&view(), args.Get());
    return args->cancel;
  }
  // The response is also kept in `responses`, so the returned reference stays valid after args is
  // released; the cast relies on the host building the response through the test's factory.
  test::StandInResponse& request(const std::wstring& uri) {
    auto args = make<ResourceArgs>(uri);
    EXPECT_EQ(view().web_resource_requested->Invoke(&view(), args.Get()), S_OK);
    responses.push_back(args->response);
    return *static_cast<test::StandInResponse*>(args->response.Get());
  }

  test::ScratchDir dir;
  ComPtr<StandInEnvironment> environment;
  std::unique_ptr<Win32App> app;
  shell::InitResult started;
  std::vector<std::string> opened, boxes;
  std::vector<ComPtr<ICoreWebView2WebResourceResponse>> responses;
  // Starts at 0 for each test, so a test's first call always has the id "t:1".
  int calls = 0;
};

TEST_F(WebViewHost, SetsUpTheViewAsADesktopApplicationsPageAndLoadsItFromOurOrigin) {
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(environment->parent, app->main_window());
  ASSERT_TRUE(environment->options->background);
  const COREWEBVIEW2_COLOR& colour = *environment->options->background;
  // Opaque, with alpha 255 and the colour 0x0e, 0x0e, 0x1a, compared as A, R, G, B.
  EXPECT_EQ(std::vector<int>({colour.A, colour.R, colour.G, colour.B}),
            std::vector<int>({255, 0x0e, 0x0e, 0x1a}));
  std::map<std::string, BOOL> expected{
      {"IsScriptEnabled", TRUE},        {"IsWebMessageEnabled", TRUE},
      {"IsZoomControlEnabled", FALSE},  {"IsStatusBarEnabled", FALSE},
      {"AreHostObjectsAllowed", FALSE}, {"AreDefaultContextMenusEnabled", TRUE},
      {"AreDevToolsEnabled", FALSE},    {"AreBrowserAcceleratorKeysEnabled", FALSE},
      {"IsPinchZoomEnabled", FALSE}};
  EXPECT_EQ(view().settings->values, expected);
  // Only requests to the own origin are filtered, so only those reach request handling.
  EXPECT_EQ(view().filters, std::vector<std::wstring>({L"https://app.localhost/*"}));
  ASSERT_EQ(view().scripts.size(), 1u);
  EXPECT_NE(view().scripts[0].find(L"webview.postMessage({ id, text })"), std::wstring::npos);
  EXPECT_NE(view().scripts[0].find(L"'__marloch'"), std::wstring::npos);
  EXPECT_EQ(view().navigated, std::vector<std::wstring>({std::wstring(own)}));
  RECT client;
  GetClientRect(app->main_window(), &client);
  EXPECT_EQ(environment->controller->bounds.right, client.right);
  EXPECT_EQ(environment->controller->bounds.bottom, client.bottom);
}

// Every embedded file must come back decompressed with its content type; query and fragment are
// ignored, while the root, traversal, doubled or trailing slashes, other hosts, plain http and
// file addresses all get 404 "Not Found".
TEST_F(WebViewHost, ServesEveryFileOfThePageDecompressedWithItsTypeAndNothingElse) {
  ASSERT_TRUE(started) << started.error();
  for (const auto& file : app::page_assets()) {
    SCOPED_TRACE(std::string(file.path));
    auto& response = request(L"https://app.localhost" + std::wstring(file.path.begin(), file.path.end()));
    EXPECT_EQ(response.status, 200);
    std::string type(shell::content_type_of(file.path));
    EXPECT_EQ(response.headers, L"Content-Type: " + std::wstring(type.begin(), type.end()));
    EXPECT_EQ(response.body, *shell::brotli_decompress(file.brotli));
  }
  auto& page = request(L"https://app.localhost/index.html?from=test#top");
  EXPECT_EQ(page.status, 200);
  EXPECT_THAT(page.body, ::testing::HasSubstr("<title>Marloch Launcher</title>"));
  for (const wchar_t* refused :
       {L"https://app.localhost/", L"https://app.localhost/missing.js",
        L"https://app.localhost/../index.html", L"https://app.localhost/assets/../index.html",
        L"https://app.localhost//index.html", L"https://app.localhost/index.html/",
        L"https://app.localhost.example.com/index.html", L"http://app.localhost/index.html",
        L"https://other.localhost/index.html", L"file:///C:/index.html"}) {
    SCOPED_TRACE(std::string(std::wstring_view(refused).begin(), std::wstring_view(refused).end()));
    auto& response = request(refused);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "Not Found");
  }
}

// Eight replies are expected: seven calls plus the malformed message, with "twice" answered once.
TEST_F(WebViewHost, AnswersEachCallOfOurPageExactlyOnceOnTheUiThread) {
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(call("app.version"), json({{"ok", "1.0.94"}}));
  EXPECT_EQ(call("echo", {{"a", "ü\u2028"}}), json({{"ok", {{"a", "ü\u2028"}}}}));
  EXPECT_EQ(call("later"), json({{"ok", "late"}}));
  EXPECT_EQ(call("twice"), json({{"ok", 1}}));
  EXPECT_EQ(call("never"), json({{"err", "the call ended without an answer"}}));
  // The command exists but is refused for the main window, which differs from the unknown-command
  // answer below.
  EXPECT_EQ(call("window.set_focus"), json({{"err", "window.set_focus is not allowed in window \"main\""}}));
  EXPECT_EQ(call("no_such_command"), json({{"err", "Command no_such_command not found"}}));
  // A message with an id but no text of a call is answered as malformed.
  send(std::wstring(own), {{"id", "t:bad"}, {"text", 5}});
  app->wait_until([&] { return replies().size() == 8; }, 5s);
  // After eight replies, the test waits and serves the loop a little longer, so a late second
  // answer from "twice" would be counted before the size check.
  std::this_thread::sleep_for(100ms);
  app->wait_until([] { return false; }, 100ms);
  auto all = replies();
  ASSERT_EQ(all.size(), 8u);  // "twice" answered once
  EXPECT_EQ(all.back(),
            json({{"id", "t:bad"}, {"reply", R"({"err":"malformed message from the page: not a text"})"}}));
  for (auto thread : view().posted_from) EXPECT_EQ(thread, std::this_thread::get_id());
}

// Six foreign senders and two messages without a call id must go unanswered; only the test's own
// call, "t:1", gets a reply.
TEST_F(WebViewHost, RefusesMessagesOfAnyOtherSender) {
  ASSERT_TRUE(started) << started.error();
  json version = {{"cmd", "app.version"}};
  for (const wchar_t* source :
       {L"https://evil.example/", L"https://app.localhost.example.com/index.html",
        L"http://app.localhost/index.html", L"about:blank", L"file:///C:/page.html", L""}) {
    send(source, {{"id", "foreign"}, {"text", version.dump()}});
  }
  // Messages that are not the bridge's: nothing to answer to.
  send(std::wstring(own), json("just text"));
  send(std::wstring(own), {{"text", version.dump()}});
  EXPECT_EQ(call("app.version"), json({{"ok", "1.0.94"}}));
  std::this_thread::sleep_for(100ms);
  app->wait_until([] { return false; }, 100ms);
  ASSERT_EQ(replies().size(), 1u);
  EXPECT_EQ(replies()[0]["id"], "t:1");
}

// Events arrive in "events" batches of [name, payload] pairs; "unheard" is emitted before anyone
// listens to it, so any event other than "progress" fails the check inside the loop.
TEST_F(WebViewHost, DeliversEventsFromAWorkerInTheOrderSentToListenersOnly) {
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(call("event.listen", {{"event", "progress"}}).contains("ok"));
  constexpr int count = 500;
  app->handle().emit("unheard", "1");
  ASSERT_EQ(call("emit_many", {{"count", count}}), json({{"ok", nullptr}}));
  std::vector<int> seen;
  app->wait_until(
      [&] {
        seen.clear();
        for (const auto& text : view().posted) {
          json m = json::parse(text);
          if (!m.contains("events")) continue;
          for (const auto& [event, payload] : m["events"].get<std::vector<std::pair<std::string, json>>>()) {
            EXPECT_EQ(event, "progress");
            seen.push_back(payload.get<int>());
          }
        }
        return seen.size() >= count;
      },
      10s);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) ASSERT_EQ(seen[i], i);
  for (auto thread : view().posted_from) EXPECT_EQ(thread, std::this_thread::get_id());
  // A new document of ours starts with no listeners.
  EXPECT_FALSE(cancelled(view().navigation_starting.Get(), std::wstring(own)));
  // Navigating to our own page again drops the listeners, so nothing new may be posted within 200
  // ms.
  std::size_t before = view().posted.size();
  app->handle().emit("progress", "1");
  app->wait_until([] { return false; }, 200ms);
  EXPECT_EQ(view().posted.size(), before);
}

TEST_F(WebViewHost, KeepsEveryFrameOnOurOrigin) {
  ASSERT_TRUE(started) << started.error();
  // Top-level navigation and frame navigation must follow the same policy: our page, even with a
  // fragment, is allowed, while the bare origin with no path and every other address are
  // cancelled.
  for (auto* handler : {view().navigation_starting.Get(), view().frame_navigation_starting.Get()}) {
    EXPECT_FALSE(cancelled(handler, L"https://app.localhost/index.html"));
    EXPECT_FALSE(cancelled(handler, L"https://app.localhost/index.html#news"));
    for (const wchar_t* foreign :
         {L"https://evil.example/", L"https://app.localhost.example.com/", L"http://app.localhost/index.html",
          L"https://app.localhost", L"file:///C:/Users/player/dropped.txt", L"about:blank",
          L"data:text/html,x", L"javascript:alert(1)"}) {
      SCOPED_TRACE(std::string(std::wstring_view(foreign).begin(), std::wstring_view(foreign).end()));
      EXPECT_TRUE(cancelled(handler, foreign));
    }
  }
}

// All nine addresses are handled, but only http, https, mailto and tel are opened, our own page
// included; the same rule refuses file: through opener.open_url.
TEST_F(WebViewHost, HandsNewWindowsToTheOpenerWhichOpensOnlyTheFourSchemes) {
  ASSERT_TRUE(started) << started.error();
  for (const wchar_t* uri : {L"https://marloch.net/vote", L"http://example.com/", L"mailto:gm@marloch.net",
                             L"tel:+100", L"file:///C:/Windows/notepad.exe", L"ftp://example.com/",
                             L"javascript:alert(1)", L"ms-settings:", L"https://app.localhost/index.html"}) {
    auto args = make<NewWindowArgs>(uri);
    view().new_window_requested->Invoke(&view(), args.Get());
    EXPECT_TRUE(args->handled);
  }
  EXPECT_EQ(opened, std::vector<std::string>({"https://marloch.net/vote", "http://example.com/",
                                              "mailto:gm@marloch.net", "tel:+100",
                                              "https://app.localhost/index.html"}));
  EXPECT_EQ(call("opener.open_url", {{"url", "file:///C:/x"}}),
            json({{"err", "opening this URL is not allowed: \"file:///C:/x\""}}));
}

// Records the drag's message to the window instead of starting the system's move loop.
std::vector<std::pair<UINT, WPARAM>> window_messages;
// Holds the host's window procedure, so other messages still reach it and it can be restored at
// the end of the test.
WNDPROC original_procedure;
// Swallows WM_NCLBUTTONDOWN, so the system's modal move loop never starts, and passes every other
// message on.
LRESULT CALLBACK recording_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCLBUTTONDOWN) {
    window_messages.emplace_back(message, wparam);
    return 0;
  }
  return CallWindowProcW(original_procedure, window, message, wparam, lparam);
}

// Sends real mouse input through SendInput, which changes the button state that GetAsyncKeyState
// and the host see.
void press_primary(bool down) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  SendInput(1, &input, sizeof input);
}

// A drag is refused while the button is up; with the button down, the cursor is placed 20 by 10
// from the window's corner, matching the x and y sent, and the drag must arrive as
// WM_NCLBUTTONDOWN with HTCAPTION.
TEST_F(WebViewHost, DragsTheWindowOnlyWhileThePrimaryButtonIsDown) {
  ASSERT_TRUE(started) << started.error();
  HWND window = app->main_window();
  original_procedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recording_procedure)));
  window_messages.clear();
  EXPECT_EQ(call("window.start_dragging", {{"x", 10}, {"y", 10}}),
            json({{"err", "the mouse button is no longer pressed where the drag began"}}));
  RECT r;
  GetWindowRect(window, &r);
  SetCursorPos(r.left + 20, r.top + 10);
  press_primary(true);
  // SendInput is asynchronous, so the test waits until the button state shows it pressed before
  // asking for the drag.
  app->wait_until([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }, 5s);
  EXPECT_EQ(call("window.start_dragging", {{"x", 20}, {"y", 10}}), json({{"ok", nullptr}}));
  app->wait_until([] { return !window_messages.empty(); }, 5s);
  press_primary(false);
  EXPECT_EQ(window_messages, (std::vector<std::pair<UINT, WPARAM>>{{WM_NCLBUTTONDOWN, HTCAPTION}}));
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_procedure));
}

// Minimizing must also hide the view; closing clears main_window and closes the controller.
TEST_F(WebViewHost, MinimizesAndClosesTheWindowForThePage) {
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(call("window.minimize"), json({{"ok", nullptr}}));
  EXPECT_TRUE(IsIconic(app->main_window()));
  EXPECT_FALSE(environment->controller->visible);  // a minimized view draws nothing
  EXPECT_EQ(call("window.is_minimized"), json({{"ok", true}}));
  EXPECT_EQ(call("window.is_resizable"), json({{"ok", false}}));
  EXPECT_EQ(call("window.title"), json({{"ok", "Marloch Launcher"}}));
  EXPECT_EQ(call("window.close"), json({{"ok", nullptr}}));
  app->wait_until([&] { return app->main_window() == nullptr; }, 5s);
  EXPECT_EQ(app->main_window(), nullptr);
  EXPECT_TRUE(environment->controller->closed);
}

TEST_F(WebViewHost, ResolvesTheKnownFoldersAsTheSystemNamesThem) {
  ASSERT_TRUE(started) << started.error();
  // "appData" resolves under the scratch directory the app was given, and "appLocalData" under the
  // local app data folder joined with the identifier from the built-in settings.
  EXPECT_EQ(call("path.resolve_directory", {{"directory", "appData"}, {"path", "settings.json"}}),
            json({{"ok", platform::path_text(dir / "settings.json")}}));
  EXPECT_EQ(call("path.resolve_directory", {{"directory", "appLocalData"}}),
            json({{"ok", platform::path_text(platform::local_app_data_dir() /
                                             platform::path_from_utf8(built_in_settings().identifier))}}));
  EXPECT_EQ(call("path.resolve_directory", {{"directory", "runtime"}}),
            json({{"err", "there is no known folder \"runtime\""}}));
  EXPECT_EQ(call("path.resolve_directory"),
            json({{"err", "path.resolve_directory needs a text `directory`"}}));
}

// The empty SetUp leaves each test to call start() with its own environment.
class WithoutRuntime : public WebViewHost {
 protected:
  void SetUp() override {}
};

// With a runtime marked old, start() still succeeds and it is run() that fails, giving the reason
// both as the error and as the text of exactly one message box.
TEST_F(WithoutRuntime, ATooOldRuntimeEndsTheStartWithTheReasonShownToThePlayer) {
  auto old = make<StandInEnvironment>();
  old->old = true;
  start(old);
  ASSERT_TRUE(started);
  auto outcome = app->run();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "the WebView2 runtime 109.0.1518.140 is too old: it needs build 3296 or newer");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_THAT(boxes[0],
              ::testing::StartsWith("Marloch Launcher cannot start: the WebView2 runtime 109.0.1518.140"));
  EXPECT_THAT(boxes[0], ::testing::HasSubstr("https://go.microsoft.com/fwlink/p/?LinkId=2124703"));
}

}  // namespace
}  // namespace marloch
