// The GTK form of the page's bridge (shell/bridge.hpp): script messages whose reply is the answer.
#pragma once
#include <string>

#include "shell/bridge.hpp"

namespace marloch::shell::gtk {

inline constexpr const char* bridge_handler_name = "marloch";

inline const std::string& gtk_bridge_script() {
  static const std::string script =
      bridge_script("  const post = (text) => window.webkit.messageHandlers.marloch.postMessage(text);\n");
  return script;
}

}  // namespace marloch::shell::gtk
