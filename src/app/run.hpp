#pragma once
#include <string>
#include <vector>

#include "shell/app_handle.hpp"

namespace marloch::app {

// Builds the application and runs it until it exits; returns the exit code. A failure during
// start-up ends the process with exit code 101.
int run();

// A later start of the launcher brings this one's window forward.
void on_second_instance(shell::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace marloch::app
