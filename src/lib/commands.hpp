// The launcher's command table: every page call that is not a shell operation comes here.
#pragma once
#include <memory>

#include "command/context.hpp"
#include "command/page_call.hpp"
#include "platform/display.hpp"
#include "settings/settings.hpp"

namespace marloch::lib {

// What every command body may use besides its JSON arguments. Copied into each task, so it
// outlives the call; `context` lives as long as the application.
struct CommandEnv {
  Settings settings;
  command::Context* context = nullptr;
  std::shared_ptr<const platform::DisplayModes> display;
};

// Takes the call when its name is in the table (and then answers it exactly once: inline commands
// before returning, task commands from their worker thread); returns false otherwise, and the
// shell answers with its own not-found text.
bool dispatch_command(const CommandEnv& env, command::PageCall call);

}  // namespace marloch::lib
