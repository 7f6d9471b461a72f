// The GTK backend as the build's choice.
#include "shell/backend.hpp"

#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/plugins.hpp"

namespace marloch::shell {

std::expected<int, std::string> run_app(AppBuilder builder, AppContext context,
                                        std::filesystem::path app_data_dir) {
  // Binds the shell's backend-neutral entry point to the GTK backend, forwarding every argument
  // unchanged.
  return gtk::run_app(std::move(builder), std::move(context), std::move(app_data_dir));
}

// The plugin factories forward to their GTK versions in the same way.
std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback on_second_instance) {
  return gtk::single_instance_plugin(std::move(on_second_instance));
}
std::unique_ptr<Plugin> url_opener_plugin() {
  return gtk::opener_plugin();
}
std::unique_ptr<Plugin> folder_dialog_plugin() {
  return gtk::dialog_plugin();
}

}  // namespace marloch::shell
