#pragma once
#include <string>
#include <vector>

#include "settings/settings.hpp"
#include "shell/app.hpp"

namespace marloch::app {

// Builds the application and runs it until it exits, then ends the process with the exit code. A
// failure during start-up ends the process with exit code 101.
[[noreturn]] void run();

// The launcher's plugins in their order and its command handler, as run() starts them.
shell::AppBuilder launcher_builder(const Settings& settings);

// A later start of the launcher brings this one's window forward.
void on_second_instance(shell::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace marloch::app
