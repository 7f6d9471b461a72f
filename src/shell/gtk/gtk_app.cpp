// The application of the GTK backend: its start-up in order, its event loop and its end.
#include "shell/gtk/app_impl.hpp"

#include <fmt/format.h>

#include "shell/core_operations.hpp"

namespace marloch::shell::gtk {

GtkApp::Impl::~Impl() {
  events.locked([this] {
    if (delivery_source) g_source_remove(delivery_source);
  });
  if (toplevel) gtk_widget_destroy(toplevel);
  g_main_loop_unref(loop);
}

GtkApp::GtkApp(AppBuilder builder, AppContext context, std::filesystem::path app_data_dir)
    : impl_(std::make_unique<Impl>(std::move(context), std::move(app_data_dir))) {
  impl_->plugins = builder.take_plugins();
  impl_->handler = builder.take_handler();
}

GtkApp::~GtkApp() = default;

InitResult GtkApp::start() {
  mark_main_thread();
  // Before the display: a later start hands over to the running launcher even without one.
  for (auto& plugin : impl_->plugins) {
    auto r = plugin->init(*impl_, impl_->context);
    if (!r) return std::unexpected(fmt::format("plugin {} failed to start: {}", plugin->area(), r.error()));
    if (*r) return r;
  }
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  impl_->plugins.push_back(window_operations(*impl_));
  impl_->plugins.push_back(
      path_operations([impl = impl_.get()](std::string_view name) { return known_folder(name, *impl); }));
  impl_->plugins.push_back(app_operations(impl_->context));
  impl_->plugins.push_back(event_operations(impl_->listeners, impl_->context));
  impl_->router =
      std::make_unique<Router>(*impl_, impl_->plugins, impl_->handler, impl_->context.main_window);

  if (!impl_->context.window_icon_png.empty()) {
    GRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    if (gdk_pixbuf_loader_write(loader.get(), impl_->context.window_icon_png.data(),
                                impl_->context.window_icon_png.size(), &error) &&
        gdk_pixbuf_loader_close(loader.get(), &error)) {
      gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader.get()));
    } else {
      std::string why = error ? error->message : "unknown error";
      g_clear_error(&error);
      gdk_pixbuf_loader_close(loader.get(), nullptr);
      return std::unexpected("the window icon cannot be read: " + why);
    }
  }
  impl_->create_window();
  return std::nullopt;
}

int GtkApp::run() {
  if (!impl_->exited) g_main_loop_run(impl_->loop);
  return impl_->exit_code;
}

AppHandle& GtkApp::handle() {
  return *impl_;
}

std::expected<int, std::string> run_app(AppBuilder builder, AppContext context,
                                        std::filesystem::path app_data_dir) {
  // Never destroyed: command tasks may still be running on their threads when the loop ends, and
  // they reach the application until the process is gone.
  auto* app = new GtkApp(std::move(builder), std::move(context), std::move(app_data_dir));
  auto started = app->start();
  if (!started) return std::unexpected(started.error());
  if (*started) return **started;
  return app->run();
}

}  // namespace marloch::shell::gtk
