// The shell's own operations that need no toolkit, the same in every backend: "app" (the
// application's identity), "event" (the page's listeners and the events it sends itself) and
// "path" (the known folders, which each backend looks up in its own system).
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/app.hpp"
#include "shell/bridge.hpp"

namespace marloch::shell {

std::unique_ptr<Plugin> app_operations(const AppContext& context);
// `listeners` belongs to the backend, which clears it for each new document.
std::unique_ptr<Plugin> event_operations(Listeners& listeners, const AppContext& context);
// The known folder of a name ("appData", "home", ...), or none for a name the system has no folder for.
using KnownFolder = std::function<std::optional<std::filesystem::path>(std::string_view name)>;
std::unique_ptr<Plugin> path_operations(KnownFolder known_folder);

}  // namespace marloch::shell
