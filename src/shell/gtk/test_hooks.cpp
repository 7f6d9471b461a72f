// What tests and benchmarks ask of a running application: waiting, the page's state, scripts and
// snapshots.
#include "shell/gtk/app_impl.hpp"

namespace marloch::shell::gtk {

// Runs the default main context, blocking for each event, until done() holds or the timer fires.
// done() is checked once more at the end, so a condition met exactly at the deadline still counts.
bool GtkApp::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  bool timed_out = false;
  guint timer = g_timeout_add(
      static_cast<guint>(timeout.count()),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  while (!done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
  // A timer that has fired has already removed itself by returning G_SOURCE_REMOVE, so only a
  // pending one is removed here.
  if (!timed_out) g_source_remove(timer);
  return done();
}

// This becomes true at the first finished load and is never reset by a later load.
bool GtkApp::page_loaded() const {
  return impl_->loaded;
}

std::string GtkApp::page_uri() const {
  const char* uri = impl_->view ? webkit_web_view_get_uri(impl_->view) : nullptr;
  return uri ? uri : "";
}

// The body runs as an async function. Its result comes back as JSON text, with undefined and
// non-serialisable values as "null". A script error gives its message, and a timeout gives "the
// script did not finish".
std::expected<std::string, std::string> GtkApp::run_script(std::string_view body,
                                                           std::chrono::milliseconds timeout) {
  struct Outcome {
    bool done = false;
    std::expected<std::string, std::string> value = std::unexpected("the script did not finish");
  };
  // The callback gets its own heap copy of the shared_ptr, so a result arriving after the timeout
  // still writes into live memory. The callback then deletes that copy.
  auto outcome = std::make_shared<Outcome>();
  if (!impl_->view) return std::unexpected("there is no page");
  webkit_web_view_call_async_javascript_function(
      impl_->view, std::string(body).c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<std::shared_ptr<Outcome>*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) {
          // jsc_value_to_json may return null for values with no JSON form, and those answer
          // "null" like undefined.
          char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          (*out)->value = json ? std::string(json) : std::string("null");
          g_free(json);
          g_object_unref(value);
        } else {
          (*out)->value = std::unexpected(error ? error->message : "unknown error");
          g_clear_error(&error);
        }
        (*out)->done = true;
        delete out;
      },
      new std::shared_ptr<Outcome>(outcome));
  wait_until([&] { return outcome->done; }, timeout);
  return outcome->value;
}

// Writes the visible region as a PNG. It returns false when there is no view, the snapshot fails,
// the write fails, or the timeout passes first.
bool GtkApp::save_snapshot(const std::filesystem::path& png, std::chrono::milliseconds timeout) {
  struct Outcome {
    bool done = false;
    bool saved = false;
    std::string file;
  };
  if (!impl_->view) return false;
  auto outcome = std::make_shared<Outcome>();
  outcome->file = png.string();
  webkit_web_view_get_snapshot(
      impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<std::shared_ptr<Outcome>*>(data);
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (surface) {
          (*out)->saved = cairo_surface_write_to_png(surface, (*out)->file.c_str()) == CAIRO_STATUS_SUCCESS;
          cairo_surface_destroy(surface);
        }
        (*out)->done = true;
        delete out;
      },
      new std::shared_ptr<Outcome>(outcome));
  // Waits in the same way as run_script. A snapshot that finishes after the timeout is still
  // written, but this call has already returned false.
  wait_until([&] { return outcome->done; }, timeout);
  return outcome->saved;
}

}  // namespace marloch::shell::gtk
