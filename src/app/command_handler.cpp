#include "app/command_handler.hpp"

#include <memory>
#include <mutex>

#include "lib/commands.hpp"

namespace marloch::app {
namespace {

// The command context over a shell application. The handle exists only once the application runs,
// so it is taken from the first page call; every later call brings the same one.
class ShellContext final : public command::Context {
 public:
  void attach(shell::AppHandle& app) {
    std::call_once(attached_, [&] { app_ = &app; });
  }

  void emit(std::string_view event, std::string payload_json) override {
    app_->emit(event, std::move(payload_json));
  }
  std::filesystem::path app_data_dir() const override { return app_->app_data_dir(); }
  std::optional<command::MonitorQuery> main_window_monitor() override {
    shell::Window* window = app_->window("main");
    if (!window) return std::nullopt;
    return window->current_monitor();
  }
  command::MonitorQuery primary_monitor() override { return app_->primary_monitor(); }
  void request_exit(int code) override { app_->request_exit(code); }

 private:
  std::once_flag attached_;
  shell::AppHandle* app_ = nullptr;
};

}  // namespace

shell::CommandHandler command_handler(Settings settings) {
  auto context = std::make_shared<ShellContext>();
  return [settings = std::move(settings), display = platform::system_display_modes(), context](
             shell::AppHandle& app, shell::PageCall call) {
    context->attach(app);
    return lib::dispatch_command(lib::CommandEnv{settings, context.get(), display}, std::move(call));
  };
}

}  // namespace marloch::app
