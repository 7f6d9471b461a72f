// Shared between the backend's own files; includes GTK.
#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <future>
#include <string_view>
#include <utility>

#include "shell/app_handle.hpp"

namespace marloch::shell::gtk {

// The toplevel of the window with this label in an application of this backend, or nullptr.
GtkWindow* toplevel_of(AppHandle& app, std::string_view label);

// The thread that started the application is the main thread.
void mark_main_thread();
bool on_main_thread();

// Runs `fn` on the main thread: at once when called there, else from the event loop.
void on_main(std::function<void()> fn);

// Runs `fn` on the main thread and waits for its value.
template <class F>
auto on_main_wait(F fn) -> decltype(fn()) {
  if (on_main_thread()) return fn();
  std::promise<decltype(fn())> result;
  auto future = result.get_future();
  on_main([&] { result.set_value(fn()); });
  return future.get();
}

// Owns one GObject reference.
template <class T>
struct GRef {
  T* p = nullptr;
  GRef() = default;
  explicit GRef(T* adopt) : p(adopt) {}
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  GRef(GRef&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
  GRef& operator=(GRef&& o) noexcept {
    std::swap(p, o.p);
    return *this;
  }
  ~GRef() {
    if (p) g_object_unref(p);
  }
  T* get() const { return p; }
};

}  // namespace marloch::shell::gtk
