// Shared between the backend's own files; includes GTK.
#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <string_view>
#include <utility>

#include "shell/app_handle.hpp"

namespace marloch::shell::gtk {

// The toplevel of the window with this label in an application of this backend, or nullptr.
GtkWindow* toplevel_of(AppHandle& app, std::string_view label);

// Runs `fn` on the main thread: at once when called there, else from the event loop.
void on_main(std::function<void()> fn);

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
