// The shell's plugins that need the toolkit or the desktop. No toolkit types here.
#pragma once
#include <memory>

#include "shell/app.hpp"
#include "shell/backend.hpp"

namespace marloch::shell::gtk {

// One running instance per application data folder: a later start hands over its command line and
// working folder and ends with exit code 0 before it opens the display.
std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback on_second_instance);

// Opens http(s), mailto and tel addresses with the desktop's default handler (xdg-open).
std::unique_ptr<Plugin> opener_plugin();

// The native folder picker.
std::unique_ptr<Plugin> dialog_plugin();

}  // namespace marloch::shell::gtk
