// Clicks that wait for the keys typed before them (see GtkApp::Impl::keep_input_order).
#include <algorithm>

#include <fmt/format.h>

#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/bridge.hpp"

namespace marloch::shell::gtk {

namespace {

// Without word from the page for this long, a key it never saw (or a page that lost its bridge)
// lets the waiting clicks go.
constexpr guint give_up_ms = 1500;

}  // namespace

void GtkApp::Impl::keep_input_order(WebKitUserContentManager* content) {
  g_signal_connect(content, fmt::format("script-message-received::{}", key_handler_name).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, gpointer, gpointer self) {
                     static_cast<Impl*>(self)->key_reached_page();
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler(content, key_handler_name);

  // Connected before WebKit's own handlers run (they are the class's, which run last).
  g_signal_connect(view, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) {
                     static_cast<Impl*>(self)->count_key(*event);
                     return FALSE;
                   }),
                   this);
  for (const char* signal : {"button-press-event", "button-release-event"}) {
    g_signal_connect(view, signal, G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) -> gboolean {
                       return static_cast<Impl*>(self)->hold_button(*event);
                     }),
                     this);
  }
  // A new document starts with no keys on their way.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     if (event != WEBKIT_LOAD_STARTED) return;
                     impl->keys_at_page = impl->keys_to_page;
                     impl->release_buttons();
                   }),
                   this);
}

void GtkApp::Impl::count_key(const GdkEventKey& event) {
  // A key the page did not handle comes back through the toolkit once more, the same event.
  std::pair<guint32, guint16> key{event.time, event.hardware_keycode};
  if (std::ranges::find(recent_keys, key) != recent_keys.end()) return;
  recent_keys[next_recent_key] = key;
  next_recent_key = (next_recent_key + 1) % recent_keys.size();
  ++keys_to_page;
}

bool GtkApp::Impl::hold_button(const GdkEvent& event) {
  if (releasing) return false;
  if (held_buttons.empty() && keys_at_page >= keys_to_page) return false;
  held_buttons.push_back(gdk_event_copy(&event));
  if (held_buttons.size() == 1) wait_for_keys();
  return true;
}

void GtkApp::Impl::wait_for_keys() {
  if (held_timeout) g_source_remove(held_timeout);
  held_timeout = g_timeout_add(
      give_up_ms,
      [](gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        impl->held_timeout = 0;
        impl->keys_at_page = impl->keys_to_page;
        impl->release_buttons();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkApp::Impl::key_reached_page() {
  if (keys_at_page < keys_to_page) ++keys_at_page;
  if (held_buttons.empty()) return;
  if (keys_at_page >= keys_to_page) return release_buttons();
  wait_for_keys();  // the keys move: the page has not lost one
}

void GtkApp::Impl::release_buttons() {
  if (held_timeout) g_source_remove(held_timeout);
  held_timeout = 0;
  std::deque<GdkEvent*> waiting;
  waiting.swap(held_buttons);
  releasing = true;
  for (GdkEvent* event : waiting) {
    if (view) gtk_widget_event(GTK_WIDGET(view), event);
    gdk_event_free(event);
  }
  releasing = false;
}

}  // namespace marloch::shell::gtk
