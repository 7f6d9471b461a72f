// Where page calls that are not shell operations go: the command table, with one command context
// over the application they arrive in.
#pragma once
#include "settings/settings.hpp"
#include "shell/app.hpp"

namespace marloch::app {

// The handler for one application: its command context (and so its download control) exists once,
// for as long as the handler.
shell::CommandHandler command_handler(Settings settings);

}  // namespace marloch::app
