/*
 * Starts the launcher. It builds the shell application with its plugins and command handler, then
 * makes the application context on a separate thread with an 8 MiB stack. Finally it runs the
 * application and ends the process with its exit code. Any start-up failure prints a message to
 * stderr and exits with 101.
 */
#include "app/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/app_context.hpp"
#include "app/command_handler.hpp"
#include "app/embedded_assets.hpp"
#include "platform/known_folders.hpp"
#include "platform/thread.hpp"
#include "shell/backend.hpp"
#include "shell/store.hpp"

namespace marloch::app {
namespace {

constexpr int startup_failure = 101;

[[noreturn]] void fail_startup(const std::string& message) {
  std::fprintf(stderr, "marloch-launcher: %s\n", message.c_str());
  std::exit(startup_failure);
}

shell::AppContext create_app_context() {
  return app_context(built_in_settings(), page_assets(), window_icon_png());
}

}  // namespace

void on_second_instance(shell::AppHandle& app, const std::vector<std::string>&, const std::string&) {
  shell::Window* window = app.window("main");
  if (!window) return;
  // Each step is tried whatever became of the one before.
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

shell::AppBuilder launcher_builder(const Settings& settings) {
  shell::AppBuilder builder;
  builder.plugin(shell::single_instance_plugin([](shell::AppHandle& app, std::vector<std::string> args,
                                                  std::string cwd) { on_second_instance(app, args, cwd); }));
  builder.plugin(shell::url_opener_plugin());
  builder.plugin(shell::folder_dialog_plugin());
  builder.plugin(std::make_unique<shell::StorePlugin>());
  builder.invoke_handler(command_handler(settings));
  return builder;
}

void run() {
  shell::AppBuilder builder = launcher_builder(built_in_settings());
  std::optional<shell::AppContext> context;
  bool context_failed = false;
  // Any exception from building the context is caught on that thread and turned into a flag.
  // context and context_failed are read only after run_on_thread returns.
  auto thread = platform::run_on_thread(8 * 1024 * 1024, "gen-app-context", [&] {
    try {
      context = create_app_context();
    } catch (...) {
      context_failed = true;
    }
  });
  if (!thread) fail_startup("unable to create thread with 8MiB stack: " + thread.error());
  // !context also covers a thread that ended without setting the context and without throwing.
  if (context_failed || !context) fail_startup("the generated application context failed during creation");

  std::string identifier = context->identifier;
  // The identifier is copied out first because the context is moved into run_app on this same
  // line.
  auto exit_code =
      shell::run_app(std::move(builder), std::move(*context), platform::app_data_dir(identifier));
  if (!exit_code) fail_startup("error while running the application: " + exit_code.error());
  // Command tasks may still be running on their threads: end without destroying the statics under
  // them.
  std::fflush(nullptr);
  std::_Exit(*exit_code);
}

}  // namespace marloch::app
