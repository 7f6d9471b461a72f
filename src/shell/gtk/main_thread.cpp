// Work handed to the main thread, and the queue of events on their way to the page.
#include "shell/gtk/app_impl.hpp"

#include <algorithm>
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
  std::lock_guard lock(events_mutex);
  events.emplace_back(event, std::move(payload_json));
  if (delivery_source) return;
  delivery_source = g_idle_add(
      [](gpointer self) -> gboolean {
        static_cast<Impl*>(self)->deliver_events();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkApp::Impl::deliver_events() {
  std::deque<std::pair<std::string, std::string>> batch;
  {
    std::lock_guard lock(events_mutex);
    batch.swap(events);
    delivery_source = 0;
  }
  if (!view) return;
  // The whole batch in one script: a patch check sends an event per manifest entry, and one
  // evaluation per event would cost more than the check itself.
  nlohmann::json deliveries = nlohmann::json::array();
  for (auto& [event, payload_text] : batch) {
    bool listened = std::ranges::any_of(listeners, [&](const auto& l) { return l.second == event; });
    if (!listened) continue;
    nlohmann::json payload = nlohmann::json::parse(payload_text, nullptr, false);
    if (payload.is_discarded()) continue;  // a send that cannot be made is dropped
    deliveries.push_back({event, std::move(payload)});
  }
  if (deliveries.empty()) return;
  std::string script = fmt::format(
      "window.__marloch && {}.forEach(([event, payload]) => window.__marloch.deliver(event, payload));",
      script_json(deliveries));
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace marloch::shell::gtk
