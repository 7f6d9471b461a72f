#include "shell/gtk/workarounds/input_order.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace marloch::shell::gtk::workarounds {

namespace {

// Told of every key press as it reaches the page, before the page's own listeners.
constexpr const char* key_handler_name = "marlochKey";

constexpr const char* key_report_script =
    "window.addEventListener('keydown', (e) => e.isTrusted && "
    "window.webkit.messageHandlers.marlochKey.postMessage(0), true);";

// Without word from the page for this long, a key it never saw (or a page that lost its bridge)
// lets the waiting clicks go.
constexpr guint give_up_ms = 1500;

}  // namespace

InputOrder::~InputOrder() {
  if (held_timeout_) g_source_remove(held_timeout_);
  for (GdkEvent* event : held_buttons_) gdk_event_free(event);
  if (view_) g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

void InputOrder::attach(WebKitWebView* view, WebKitUserContentManager* content) {
  view_ = view;
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));

  WebKitUserScript* script =
      webkit_user_script_new(key_report_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, fmt::format("script-message-received::{}", key_handler_name).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, gpointer, gpointer self) {
                     static_cast<InputOrder*>(self)->key_reached_page();
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler(content, key_handler_name);

  // Connected before WebKit's own handlers run (they are the class's, which run last).
  g_signal_connect(view, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) {
                     static_cast<InputOrder*>(self)->count_key(*event);
                     return FALSE;
                   }),
                   this);
  for (const char* signal : {"button-press-event", "button-release-event"}) {
    g_signal_connect(view, signal, G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer self) -> gboolean {
                       return static_cast<InputOrder*>(self)->hold_button(*event);
                     }),
                     this);
  }
  // A new document starts with no keys on their way.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* order = static_cast<InputOrder*>(self);
                     if (event != WEBKIT_LOAD_STARTED) return;
                     order->keys_at_page_ = order->keys_to_page_;
                     order->release_buttons();
                   }),
                   this);
}

void InputOrder::count_key(const GdkEventKey& event) {
  // A key the page did not handle comes back through the toolkit once more, the same event.
  std::pair<guint32, guint16> key{event.time, event.hardware_keycode};
  if (std::ranges::find(recent_keys_, key) != recent_keys_.end()) return;
  recent_keys_[next_recent_key_] = key;
  next_recent_key_ = (next_recent_key_ + 1) % recent_keys_.size();
  ++keys_to_page_;
}

bool InputOrder::hold_button(const GdkEvent& event) {
  if (releasing_) return false;
  if (held_buttons_.empty() && keys_at_page_ >= keys_to_page_) return false;
  held_buttons_.push_back(gdk_event_copy(&event));
  if (held_buttons_.size() == 1) wait_for_keys();
  return true;
}

void InputOrder::wait_for_keys() {
  if (held_timeout_) g_source_remove(held_timeout_);
  held_timeout_ = g_timeout_add(
      give_up_ms,
      [](gpointer self) -> gboolean {
        auto* order = static_cast<InputOrder*>(self);
        order->held_timeout_ = 0;
        order->keys_at_page_ = order->keys_to_page_;
        order->release_buttons();
        return G_SOURCE_REMOVE;
      },
      this);
}

void InputOrder::key_reached_page() {
  if (keys_at_page_ < keys_to_page_) ++keys_at_page_;
  if (held_buttons_.empty()) return;
  if (keys_at_page_ >= keys_to_page_) return release_buttons();
  wait_for_keys();  // the keys move: the page has not lost one
}

void InputOrder::release_buttons() {
  if (held_timeout_) g_source_remove(held_timeout_);
  held_timeout_ = 0;
  std::deque<GdkEvent*> waiting;
  waiting.swap(held_buttons_);
  releasing_ = true;
  for (GdkEvent* event : waiting) {
    if (view_) gtk_widget_event(GTK_WIDGET(view_), event);
    gdk_event_free(event);
  }
  releasing_ = false;
}

}  // namespace marloch::shell::gtk::workarounds
