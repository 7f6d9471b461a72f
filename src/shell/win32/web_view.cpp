// The web view of the window "main": one environment and controller, the page served from memory at
// our origin, the bridge's messages and answers, the events, and the navigation policy.
#include <windows.h>

#include <shlwapi.h>

#include <fmt/format.h>

#include "platform/known_folders.hpp"
#include "platform/utf8_path.hpp"
#include "platform/win32/wide.hpp"
#include "shell/win32/app_impl.hpp"

namespace marloch::shell::win32 {
namespace {

using platform::win32::narrow;
using platform::win32::wide;

// The bridge over web messages: a call goes out as {id, text}; its answer comes back as {id, reply},
// events as {events: [[event, payload], ...]}. Ids carry the document's own random prefix, so that a
// late answer to the document before cannot settle a call of this one. Frames get no bridge.
constexpr std::string_view transport = R"js(
  if (window.top !== window) return;
  const webview = window.chrome.webview;
  const pending = new Map(); // call id -> resolve
  const session = Array.from(crypto.getRandomValues(new Uint32Array(2)), (n) => n.toString(36)).join('');
  let calls = 0;
  webview.addEventListener('message', (e) => {
    const m = e.data;
    if (!m || typeof m !== 'object') return;
    if (typeof m.reply === 'string' && pending.has(m.id)) {
      const resolve = pending.get(m.id);
      pending.delete(m.id);
      resolve(m.reply);
    }
    if (Array.isArray(m.events)) m.events.forEach(([event, payload]) => deliver(event, payload));
  });
  const post = (text) =>
    new Promise((resolve) => {
      const id = `${session}:${++calls}`;
      pending.set(id, resolve);
      webview.postMessage({ id, text });
    });
)js";

std::wstring own_prefix() {
  return std::wstring(page_origin) + L"/";
}

}  // namespace

// A case-sensitive prefix test on the text as given. Callers pass an empty string when the address
// could not be read, and an empty string never matches, so an unreadable address counts as
// foreign.
bool is_own_origin(std::wstring_view uri) {
  return uri.starts_with(own_prefix());
}

// Only ERROR_FILE_NOT_FOUND, wrapped as an HRESULT, reads as a missing runtime. Any other code is
// printed through an unsigned cast, so E_FAIL shows as "HRESULT 0x80004005" and not as a negative
// number.
std::string runtime_failure(HRESULT result) {
  if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return "no WebView2 runtime is installed";
  return fmt::format("the WebView2 runtime cannot be started (HRESULT 0x{:08X})",
                     static_cast<unsigned>(result));
}

// Takes ownership of a string the runtime allocated with CoTaskMem: it converts the string to
// UTF-8 and frees it. A null pointer gives an empty string and frees nothing.
std::string take_co_string(LPWSTR text) {
  if (!text) return {};
  std::string out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

// Built once, on the first call, as a function-local static. Every document receives the same
// text; only the session prefix inside it is drawn anew per document, in the page's script.
const std::string& webview2_bridge_script() {
  static const std::string script = bridge_script(transport);
  return script;
}

PageResponse page_response_for(AssetTable table, std::wstring_view uri) {
  if (!is_own_origin(uri)) return {404, "text/plain; charset=utf-8", "Not Found"};
  std::wstring_view path = uri.substr(page_origin.size());
  path = path.substr(0, path.find_first_of(L"?#"));
  return page_response(table, narrow(path));
}

// Returns only whether creation could start. The environment arrives later through the handler,
// which passes it to on_environment or reports a runtime failure with the WebView2 hint.
std::expected<void, std::string> Win32App::Impl::create_web_view() {
  // The web view's own files stay on this machine, per user: never in the roaming profile.
  std::filesystem::path folder =
      platform::local_app_data_dir() / platform::path_from_utf8(context.identifier);
  auto done = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [this](HRESULT result, ICoreWebView2Environment* created) -> HRESULT {
        // A success code with a null environment is treated as a failure as well.
        if (FAILED(result) || !created) {
          fail(runtime_failure(result), true);
        } else {
          on_environment(created);
        }
        return S_OK;
      });
  return system.create_environment(folder.wstring(), done.Get());
}

// An environment that arrives after the application has exited is dropped unused. Controller
// options and a default background need ICoreWebView2Environment10 and
// ICoreWebView2ControllerOptions3. If any of the three steps fails, the runtime is reported as too
// old, with the version it names.
void Win32App::Impl::on_environment(ICoreWebView2Environment* created) {
  if (exited) return;
  environment = created;
  auto too_old = [&] {
    LPWSTR version = nullptr;
    created->get_BrowserVersionString(&version);
    fail(fmt::format("the WebView2 runtime {} is too old: it needs build 3296 or newer",
                     take_co_string(version)),
         true);
  };
  ComPtr<ICoreWebView2Environment10> with_options;
  ComPtr<ICoreWebView2ControllerOptions> options;
  ComPtr<ICoreWebView2ControllerOptions3> background_option;
  if (FAILED(created->QueryInterface(IID_PPV_ARGS(&with_options))) ||
      FAILED(with_options->CreateCoreWebView2ControllerOptions(&options)) ||
      FAILED(options.As(&background_option))) {
    return too_old();
  }
  // The colour is read as 0xRRGGBB and drawn fully opaque. For example, 0x1E2A38 gives R 0x1E, G
  // 0x2A, B 0x38, with alpha 255; each BYTE cast keeps only the low 8 bits.
  if (context.main_window.background) {
    std::uint32_t rgb = *context.main_window.background;
    // Before the view exists: no frame of it is ever white.
    background_option->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{
        255, static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb)});
  }
  auto done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [this](HRESULT result, ICoreWebView2Controller* created) -> HRESULT {
        if (FAILED(result) || !created) {
          fail(
              fmt::format("the web view cannot be created (HRESULT 0x{:08X})", static_cast<unsigned>(result)),
              true);
        } else {
          on_controller(created);
        }
        return S_OK;
      });
  // A failure to start the request is reported here. A failure while creating arrives through the
  // handler instead.
  HRESULT r = with_options->CreateCoreWebView2ControllerWithOptions(hwnd, options.Get(), done.Get());
  if (FAILED(r))
    fail(fmt::format("the web view cannot be created (HRESULT 0x{:08X})", static_cast<unsigned>(r)), true);
}

// A controller that arrives after exit, or once the window is gone, is closed at once so that it
// is not left attached to nothing. If the host window already has focus, focus moves into the web
// view; otherwise it would stay on the bare window.
void Win32App::Impl::on_controller(ICoreWebView2Controller* created) {
  if (exited || !hwnd) {
    created->Close();
    return;
  }
  controller = created;
  HRESULT r = controller->get_CoreWebView2(&view);
  if (SUCCEEDED(r)) r = configure_view();
  if (FAILED(r)) {
    fail(fmt::format("the web view cannot be set up (HRESULT 0x{:08X})", static_cast<unsigned>(r)), true);
    return;
  }
  fit_web_view();
  if (GetFocus() == hwnd) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// Settings come first, then the event handlers, then the resource filter, and the bridge script
// last. Navigation starts only in that script's completion handler, so the first document's
// navigation and its requests already meet every handler. The registration tokens are not kept, so
// no handler is ever removed.
HRESULT Win32App::Impl::configure_view() {
  ComPtr<ICoreWebView2Settings> settings;
  ComPtr<ICoreWebView2Settings3> keys;
  ComPtr<ICoreWebView2Settings5> pinch;
  HRESULT r = view->get_Settings(&settings);
  if (SUCCEEDED(r)) r = settings.As(&keys);
  if (SUCCEEDED(r)) r = settings.As(&pinch);
  if (FAILED(r)) return r;
  // A desktop application's page: no zoom, no browser keys (reload, print, find, new window, dev
  // tools), no status bar, no host objects; the default context menu (copy, paste) stays.
  settings->put_IsScriptEnabled(TRUE);
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_AreDefaultContextMenusEnabled(TRUE);
#ifdef NDEBUG
  settings->put_AreDevToolsEnabled(FALSE);
#endif
  keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  pinch->put_IsPinchZoomEnabled(FALSE);

  EventRegistrationToken token;
  view->add_NavigationStarting(make_handler<ICoreWebView2NavigationStartingEventHandler>(
                                   [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                     HRESULT r = on_navigation(args);
                                     BOOL cancelled = FALSE;
                                     args->get_Cancel(&cancelled);
                                     // Subscriptions made by the old document are dropped only
                                     // when a top-level navigation goes ahead. A cancelled
                                     // navigation keeps them.
                                     if (SUCCEEDED(r) && !cancelled) listeners.clear();  // a new document
                                     return r;
                                   })
                                   .Get(),
                               &token);
  // Frames follow the same origin policy, but a frame's navigation leaves the top document's
  // listeners alone.
  view->add_FrameNavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return on_navigation(args);
          })
          .Get(),
      &token);
  view->add_NewWindowRequested(make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
                                   [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                     return on_new_window(args);
                                   })
                                   .Get(),
                               &token);
  view->add_WebMessageReceived(make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
                                   [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                     return on_web_message(args);
                                   })
                                   .Get(),
                               &token);
  view->add_WebResourceRequested(
      make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return serve_resource(args);
          })
          .Get(),
      &token);
  // Only requests under the page's own prefix reach serve_resource, in every resource context;
  // requests to other hosts are not intercepted.
  r = view->AddWebResourceRequestedFilter((own_prefix() + L"*").c_str(),
                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(r)) return r;
  // The page loads once the bridge is in place for every document.
  std::wstring entry = own_prefix() + wide(context.main_window.entry);
  // The view check covers a view released before the script's registration completes.
  return view->AddScriptToExecuteOnDocumentCreated(
      wide(webview2_bridge_script()).c_str(),
      make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([this, entry](
                                                                                         HRESULT result,
                                                                                         LPCWSTR) -> HRESULT {
        if (FAILED(result)) {
          fail(fmt::format("the page's bridge cannot be installed (HRESULT 0x{:08X})",
                           static_cast<unsigned>(result)),
               true);
        } else if (view) {
          view->Navigate(entry.c_str());
        }
        return S_OK;
      }).Get());
}

// The page's body goes into a memory stream. SHCreateMemStream keeps its own copy, so the response
// does not depend on page.body after return. Status 200 reads "OK", 404 reads "Not Found", and any
// other status, such as 500, reads "Internal Server Error".
HRESULT Win32App::Impl::serve_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  LPWSTR uri = nullptr;
  HRESULT r = args->get_Request(&request);
  if (SUCCEEDED(r)) r = request->get_Uri(&uri);
  if (FAILED(r)) return r;
  // A null address becomes empty, which page_response_for answers with 404.
  std::wstring address = uri ? uri : L"";
  CoTaskMemFree(uri);
  PageResponse page = page_response_for(context.page, address);
  ComPtr<IStream> body;
  body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(page.body.data()),
                                static_cast<UINT>(page.body.size())));
  if (!body) return E_OUTOFMEMORY;
  std::wstring headers = L"Content-Type: " + wide(page.content_type);
  const wchar_t* reason = page.status == 200   ? L"OK"
                          : page.status == 404 ? L"Not Found"
                                               : L"Internal Server Error";
  ComPtr<ICoreWebView2WebResourceResponse> response;
  r = environment->CreateWebResourceResponse(body.Get(), page.status, reason, headers.c_str(), &response);
  if (FAILED(r)) return r;
  return args->put_Response(response.Get());
}

// The sender is checked before any parsing. Parsing without exceptions turns bad JSON into a value
// that is not an object, which is then ignored.
HRESULT Win32App::Impl::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  if (FAILED(args->get_Source(&source))) return S_OK;
  std::wstring sender = source ? source : L"";
  CoTaskMemFree(source);
  // Only our own page may call; another document gets nothing, not even a refusal.
  if (!is_own_origin(sender)) return S_OK;
  LPWSTR json_text = nullptr;
  if (FAILED(args->get_WebMessageAsJson(&json_text))) return S_OK;
  nlohmann::json message = nlohmann::json::parse(take_co_string(json_text), nullptr, false);
  if (!message.is_object()) return S_OK;
  auto id = message.find("id");
  // Without an id there is no call to answer.
  if (id == message.end() || !(id->is_string() || id->is_number_integer())) return S_OK;
  // The responder may be called from any thread. on_ui carries the reply back to the UI thread,
  // and the id is echoed exactly as received, string or integer, so the page's pending map finds
  // the call.
  Responder respond = [this, id = *id](Answer answer) {
    on_ui([this, id, reply = reply_text(answer)] { post_to_page({{"id", id}, {"reply", reply}}); });
  };
  auto text = message.find("text");
  if (text == message.end() || !text->is_string()) {
    // A message with an id but no text string still gets exactly one answer, a malformed-call
    // error, so the page's promise settles.
    answer_once(std::move(respond))(std::unexpected(Router::malformed("not a text")));
    return S_OK;
  }
  router->serve(text->get<std::string>(), std::move(respond));
  return S_OK;
}

// If the address cannot be read, it counts as empty and the navigation is cancelled.
HRESULT Win32App::Impl::on_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  HRESULT r = args->get_Uri(&uri);
  std::wstring target = SUCCEEDED(r) && uri ? uri : L"";
  CoTaskMemFree(uri);
  // A link, a script, a redirect or a dropped file: whatever leaves our origin goes nowhere.
  if (!is_own_origin(target)) return args->put_Cancel(TRUE);
  return S_OK;
}

// The new window is always marked handled, so the browser opens none. The address is sent as an
// "opener.open_url" call through the router, and its answer is thrown away. The result is that of
// put_Handled, even when reading the address fails.
HRESULT Win32App::Impl::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  // No window of the browser's own: the address goes to the URL opener, under its rules.
  HRESULT r = args->put_Handled(TRUE);
  LPWSTR uri = nullptr;
  if (SUCCEEDED(args->get_Uri(&uri))) {
    nlohmann::json call = {{"cmd", "opener.open_url"}, {"args", {{"url", take_co_string(uri)}}}};
    router->serve(call.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), [](Answer) {});
  }
  return r;
}

// Nothing is posted while there is no view, or when take has nothing to deliver.
void Win32App::Impl::deliver_events() {
  auto deliveries = events.take(listeners);
  if (!view || !deliveries) return;
  // The whole batch in one message: a patch check sends an event per manifest entry.
  post_to_page({{"events", std::move(*deliveries)}});
}

// Without a view the message is dropped.
void Win32App::Impl::post_to_page(const nlohmann::json& message) {
  if (view) view->PostWebMessageAsJson(wide(script_json(message)).c_str());
}

}  // namespace marloch::shell::win32
