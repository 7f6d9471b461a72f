/*
 * Gives the GTK backend two desktop plugins: a URL opener that hands its target to xdg-open, and a
 * "dialog" plugin that shows a native folder chooser. The chooser answers asynchronously: call
 * returns true at once, and the dialog's response handler answers later through a heap copy of the
 * responder. That handler answers with the chosen folder as JSON text, null on cancel, or an error
 * when the name is not valid UTF-8.
 */
#include <fmt/format.h>

#include "shell/gtk/internal.hpp"
#include "shell/gtk/plugins.hpp"
#include "shell/opener.hpp"

namespace marloch::shell::gtk {
namespace {

// Starts xdg-open with one argument of its own: no shell reads it.
Answer xdg_open(const std::string& target, std::string_view what) {
  // The target is a single argv entry and the array ends in nullptr, as g_spawn_async requires.
  const char* argv[] = {"xdg-open", target.c_str(), nullptr};
  GError* error = nullptr;
  // Success means only that xdg-open started; whether it managed to open the target is not
  // reported, and its output is discarded.
  bool started = g_spawn_async(
      nullptr, const_cast<char**>(argv), nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
      nullptr, nullptr, nullptr, &error);
  if (started) return std::string("null");
  // The error can be unset, so a fixed message stands in for it.
  std::string why = error ? error->message : "unknown error";
  g_clear_error(&error);
  return std::unexpected(fmt::format("cannot open {}: {}", what, why));
}

class FolderDialog final : public Plugin {
 public:
  std::string_view area() const override { return "dialog"; }
  InitResult init(AppHandle&, const AppContext&) override { return std::nullopt; }

  bool call(AppHandle& app, std::string_view op, const nlohmann::json& args, Responder& respond) override {
    if (op != "open") return false;
    auto title = args.find("title");
    if (title == args.end() || !title->is_string()) {
      respond(std::unexpected("dialog.open needs a text `title`"));
      return true;
    }
    // When toplevel_of gives nullptr, the dialog has no parent window.
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title->get<std::string>().c_str(), toplevel_of(app, "main"),
                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The responder is copied to the heap because `respond` can end once call returns. The
    // closure's destroy notify deletes that copy when the handler is disconnected.
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
          auto& answer = *static_cast<Responder*>(data);
          char* path =
              response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)) : nullptr;
          // A cancelled or closed dialog leaves `path` null, and the answer is JSON null.
          if (!path) {
            answer(std::string("null"));
          } else if (!g_utf8_validate(path, -1, nullptr)) {
            answer(std::unexpected("the chosen folder's name is not valid UTF-8"));
          } else {
            answer(nlohmann::json(path).dump());
          }
          g_free(path);
          // Releases the reference taken at creation, once the single response has been handled.
          g_object_unref(d);
        }),
        new Responder(respond), [](gpointer data, GClosure*) { delete static_cast<Responder*>(data); },
        GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> opener_plugin() {
  // Gives xdg_open to the shell's generic opener as the function that opens a target.
  return shell::opener_plugin(xdg_open);
}
std::unique_ptr<Plugin> dialog_plugin() {
  return std::make_unique<FolderDialog>();
}

}  // namespace marloch::shell::gtk
