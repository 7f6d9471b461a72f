// Work handed to the main thread, and the queue of events on their way to the page.
#include "shell/gtk/app_impl.hpp"

#include <thread>

#include <fmt/format.h>

namespace marloch::shell::gtk {

namespace {

std::thread::id main_thread_id;

}  // namespace

void mark_main_thread() {
  main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
  return std::this_thread::get_id() == main_thread_id;
}

void on_main(std::function<void()> fn) {
  if (on_main_thread()) return fn();
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkApp::Impl::emit(std::string_view event, std::string payload_json) {
  events.push(event, std::move(payload_json), [this] {
    delivery_source = g_idle_add(
        [](gpointer self) -> gboolean {
          static_cast<Impl*>(self)->deliver_events();
          return G_SOURCE_REMOVE;
        },
        this);
  });
}

void GtkApp::Impl::deliver_events() {
  auto deliveries = events.take(listeners, [this] { delivery_source = 0; });
  if (!view || !deliveries) return;
  // The whole batch in one script: a patch check sends an event per manifest entry, and one
  // evaluation per event would cost more than the check itself.
  std::string script = fmt::format(
      "window.__marloch && {}.forEach(([event, payload]) => window.__marloch.deliver(event, payload));",
      script_json(*deliveries));
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace marloch::shell::gtk
