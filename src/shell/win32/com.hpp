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

// IUnknown for an object of interface I, over `Base` (I, or a class of I that names the interfaces
// it answers for in a static `implements`; otherwise I and IUnknown): a count of references that
// deletes the object at zero. It is made with one reference, which its first owner takes.
template <class I, class Base = I>
class ComObject : public Base {
 public:
  virtual ~ComObject() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!implements(iid)) {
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
  static bool implements(REFIID iid) {
    if constexpr (requires { Base::implements(iid); }) {
      return Base::implements(iid);
    } else {
      return iid == __uuidof(IUnknown) || iid == __uuidof(I);
    }
  }
  std::atomic<ULONG> references_{1};
};

// A handler object of the SDK's interface I (one Invoke method) that calls a function.
template <class I, class Method>
class HandlerOf;
template <class I, class C, class... Args>
class HandlerOf<I, HRESULT (C::*)(Args...)> final : public ComObject<I> {
 public:
  using Function = std::function<HRESULT(Args...)>;
  explicit HandlerOf(Function fn) : fn_(std::move(fn)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  Function fn_;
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
