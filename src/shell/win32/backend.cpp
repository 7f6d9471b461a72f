// The Win32 backend as the build's choice.
#include "shell/backend.hpp"

#include "shell/win32/app_impl.hpp"
#include "shell/win32/plugins.hpp"

namespace marloch::shell {

std::expected<int, std::string> run_app(AppBuilder builder, AppContext context,
                                        std::filesystem::path app_data_dir) {
  // Never destroyed: command tasks may still be running on their threads when the loop ends, and
  // they reach the application until the process is gone.
  auto* app = new win32::Win32App(std::move(builder), std::move(context), std::move(app_data_dir),
                                  win32::current_system());
  auto started = app->start();
  if (!started) return std::unexpected(started.error());
  if (*started) return **started;
  return app->run();
}

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback on_second_instance) {
  return win32::single_instance_plugin(std::move(on_second_instance));
}
std::unique_ptr<Plugin> url_opener_plugin() {
  return win32::opener_plugin();
}
std::unique_ptr<Plugin> folder_dialog_plugin() {
  return win32::dialog_plugin();
}

}  // namespace marloch::shell
