// COM over MinGW for the backend: the WebView2 SDK (generated header, see src/CMakeLists.txt), owned
// pointers, the SDK's handler interfaces over lambdas, and strings the runtime allocates.
#pragma once
#include <wrl/client.h>
#include <webview2_sdk.hpp>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace marloch::shell::win32 {

using Microsoft::WRL::ComPtr;

// A handler object of the SDK's interface I (one Invoke method) that calls a function.
template <class I, class Method>
class HandlerOf;
template <class I, class C, class... Args>
class HandlerOf<I, HRESULT (C::*)(Args...)> final : public I {
 public:
  using Function = std::function<HRESULT(Args...)>;
  explicit HandlerOf(Function fn) : fn_(std::move(fn)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid != __uuidof(IUnknown) && iid != __uuidof(I)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *out = static_cast<I*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  Function fn_;
  std::atomic<ULONG> references_{1};
};

template <class I>
using Handler = HandlerOf<I, decltype(&I::Invoke)>;

// The handler, owned by the returned pointer (the runtime takes its own reference).
template <class I, class F>
ComPtr<I> make_handler(F fn) {
  ComPtr<I> out;
  out.Attach(new Handler<I>(typename Handler<I>::Function(std::move(fn))));
  return out;
}

// A string that the runtime allocated with CoTaskMemAlloc, as UTF-8.
std::string take_co_string(LPWSTR text);

}  // namespace marloch::shell::win32
