// The URL-opener plugin: addresses of the four granted schemes (and folders to show) go to the
// desktop's default handler; everything else is refused before the desktop sees it.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace marloch::shell {

// Hands `target` (an address, or a folder) to the desktop; `what` names it in the error text.
using DesktopOpen = std::function<Answer(const std::string& target, std::string_view what)>;

std::unique_ptr<Plugin> opener_plugin(DesktopOpen open);

// Only http(s), mailto and tel addresses leave the launcher; local files and other handlers stay closed.
bool may_open_url(std::string_view url);

}  // namespace marloch::shell
