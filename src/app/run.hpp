#pragma once
#include <string>
#include <vector>

#include "settings/settings.hpp"
#include "shell/app.hpp"

namespace marloch::app {

// Builds the application and runs it until it exits; returns the exit code. A failure during
// start-up ends the process with exit code 101.
int run();

// Puts this process, and the processes it starts from now on (the web view's among them), into a
// session of their own, as run() does first. Where the kernel shares the processor between sessions
// first and between their threads second (its autogroups, as on this system), busy programs of the
// session that started the launcher then no longer take turns with each of its threads: a key waits
// on the window's and the web view's threads in turn, and behind every busy thread that each of them
// waits for. A launcher that leads its process group (a shell with job control started it) cannot
// leave its session and stays where it is.
void leave_starting_session();

// The launcher's plugins in their order and its command handler, as run() starts them.
shell::AppBuilder launcher_builder(const Settings& settings);

// A later start of the launcher brings this one's window forward.
void on_second_instance(shell::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace marloch::app
