// Stand-ins for the WebView2 runtime's objects: our own small classes implementing the SDK's
// interfaces (from its real header), recording what the shell asks of them and letting a test raise
// the view's events. The environment factory hands out one of them in place of the loader's.
#pragma once
#include <webview2_stand_in_bases.hpp>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "shell/win32/com.hpp"
#include "shell/win32/win32_app.hpp"

namespace marloch::test {

using shell::win32::ComPtr;

// Copies the text and its closing NUL into memory from CoTaskMemAlloc, which COM out-strings such
// as get_BrowserVersionString need, since the caller frees them with CoTaskMemFree; "abc" takes
// four wchar_t.
inline LPWSTR co_string(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
  return out;
}

// Hands `object` out through an out-parameter of one of its interfaces, with a reference of its own.
template <class T, class I>
HRESULT give(const ComPtr<T>& object, I** out) {
  object->AddRef();
  *out = object.Get();
  return S_OK;
}

// IUnknown over the E_NOTIMPL base of interface I.
template <class I>
using StandIn = shell::win32::ComObject<I, Unimplemented<I>>;

// Builds T and puts it into a ComPtr through Attach, which takes the pointer over instead of
// adding a reference of its own.
template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
  ComPtr<T> out;
  out.Attach(new T(std::forward<Args>(args)...));
  return out;
}

// Each put_ records its value under the setting's name, so a test can check what the shell
// switched on or off; every other call stays the base's E_NOTIMPL.
class StandInSettings final : public StandIn<ICoreWebView2Settings5> {
 public:
  std::map<std::string, BOOL> values;  // by setting, what the shell put
// Expands to put_<name>, storing under the name as text: MARLOCH_PUT(IsScriptEnabled) fills
// values["IsScriptEnabled"].
#define MARLOCH_PUT(name)                                 \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL v) override { \
    values[#name] = v;                                    \
    return S_OK;                                          \
  }
  MARLOCH_PUT(IsScriptEnabled)
  MARLOCH_PUT(IsWebMessageEnabled)
  MARLOCH_PUT(AreDefaultScriptDialogsEnabled)
  MARLOCH_PUT(IsStatusBarEnabled)
  MARLOCH_PUT(AreDevToolsEnabled)
  MARLOCH_PUT(AreDefaultContextMenusEnabled)
  MARLOCH_PUT(AreHostObjectsAllowed)
  MARLOCH_PUT(IsZoomControlEnabled)
  MARLOCH_PUT(IsBuiltInErrorPageEnabled)
  MARLOCH_PUT(AreBrowserAcceleratorKeysEnabled)
  MARLOCH_PUT(IsPinchZoomEnabled)
#undef MARLOCH_PUT
};

// The view keeps each handler the shell registers, so a test raises an event by invoking the
// stored handler itself; the registration tokens are left unwritten.
class StandInWebView final : public StandIn<ICoreWebView2> {
 public:
  ComPtr<StandInSettings> settings = make<StandInSettings>();
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation_starting, frame_navigation_starting;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> web_message_received;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested;
  std::vector<std::wstring> filters, scripts, navigated;
  std::vector<std::string> posted;  // web messages to the page, as JSON text
  std::vector<std::thread::id> posted_from;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override { return give(settings, out); }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken*) override {
    // A later registration replaces the earlier handler, so only the last one is ever raised.
    navigation_starting = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                        EventRegistrationToken*) override {
    frame_navigation_starting = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken*) override {
    new_window_requested = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken*) override {
    web_message_received = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken*) override {
    web_resource_requested = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    filters.emplace_back(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    scripts.emplace_back(script);
    // The completion handler runs before the call returns, with a fixed id, so the shell's
    // callback runs inside its own call; `done` must not be null.
    return done->Invoke(S_OK, L"script-1");
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    navigated.emplace_back(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    std::wstring text(json);
    // Narrowing each wchar_t to char keeps ASCII as it is. posted_from lets a test check which
    // thread posted each message.
    posted.push_back(std::string(text.begin(), text.end()));  // ASCII: the shell escapes the rest
    posted_from.push_back(std::this_thread::get_id());
    return S_OK;
  }
};

// Records the bounds, visibility and closing that the shell asks for; focus and parent-position
// notices succeed and change nothing.
class StandInController final : public StandIn<ICoreWebView2Controller> {
 public:
  ComPtr<StandInWebView> view = make<StandInWebView>();
  RECT bounds{};
  BOOL visible = TRUE;
  bool closed = false;

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override { return give(view, out); }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    bounds = r;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    visible = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    closed = true;
    return S_OK;
  }
};

class StandInControllerOptions final : public StandIn<ICoreWebView2ControllerOptions3> {
 public:
  // Stays empty until the shell puts a colour, so a test tells a background never set from any
  // colour put.
  std::optional<COREWEBVIEW2_COLOR> background;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
    background = colour;
    return S_OK;
  }
};

class StandInResponse final : public StandIn<ICoreWebView2WebResourceResponse> {
 public:
  int status = 0;
  std::wstring reason, headers;
  std::string body;
};

// With `old` set it answers like a runtime that has only the first environment interface, so the
// shell's handling of a runtime that is too old can be tested.
class StandInEnvironment final : public StandIn<ICoreWebView2Environment10> {
 public:
  // A runtime older than the shell needs: only the first environment interface.
  bool old = false;
  ComPtr<StandInController> controller = make<StandInController>();
  ComPtr<StandInControllerOptions> options = make<StandInControllerOptions>();
  HWND parent = nullptr;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // While old, every interface but IUnknown and ICoreWebView2Environment is refused, and the
    // out-pointer is nulled as COM requires.
    if (old && iid != __uuidof(IUnknown) && iid != __uuidof(ICoreWebView2Environment)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return StandIn<ICoreWebView2Environment10>::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override {
    *out = co_string(L"109.0.1518.140");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** out) override {
    return give(options, out);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND window, ICoreWebView2ControllerOptions*,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    // The window is kept so a test can check the view's parent. The options argument is ignored,
    // and the completion runs before returning, with the one controller every time.
    parent = window;
    return done->Invoke(S_OK, controller.Get());
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    auto response = make<StandInResponse>();
    response->status = status;
    response->reason = reason;
    response->headers = headers;
    char buffer[4096];
    ULONG read = 0;
    // Reads the stream in 4096-byte pieces until Read fails or gives zero bytes: a 5000-byte body
    // arrives as 4096, then 904, then 0. A null stream leaves the body empty.
    while (content && SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0)
      response->body.append(buffer, read);
    return give(response, out);
  }
};

// The environment factory that hands out `environment` at once.
inline shell::win32::EnvironmentFactory stand_in_factory(ComPtr<StandInEnvironment> environment) {
  // Ignores the folder argument and completes at once with the same environment on every call; the
  // lambda's copy of the ComPtr keeps the environment alive as long as the factory. It reports
  // success whatever Invoke returns.
  return [environment](const std::wstring&, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)
             -> std::expected<void, std::string> {
    done->Invoke(S_OK, environment.Get());
    return {};
  };
}

}  // namespace marloch::test
