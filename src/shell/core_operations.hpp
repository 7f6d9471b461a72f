// The shell's own operations that need no toolkit, the same in every backend: "app" (the
// application's identity) and "event" (the page's listeners and the events it sends itself).
#pragma once
#include <memory>

#include "shell/app.hpp"
#include "shell/bridge.hpp"

namespace marloch::shell {

std::unique_ptr<Plugin> app_operations(const AppContext& context);
// `listeners` belongs to the backend, which clears it for each new document.
std::unique_ptr<Plugin> event_operations(Listeners& listeners, const AppContext& context);

}  // namespace marloch::shell
