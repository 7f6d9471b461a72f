// The GTK form of the page's bridge (shell/bridge.hpp): script messages whose reply is the answer,
// and a word to the shell as each key reaches the page.
#pragma once
#include <string>

#include "shell/bridge.hpp"

namespace marloch::shell::gtk {

inline constexpr const char* bridge_handler_name = "marloch";
// Told of every key press as it reaches the page, before the page's own listeners.
inline constexpr const char* key_handler_name = "marlochKey";

inline const std::string& gtk_bridge_script() {
  static const std::string script =
      bridge_script("  const post = (text) => window.webkit.messageHandlers.marloch.postMessage(text);\n",
                    R"js(
  // Clicks wait in the shell until the keys typed before them are here.
  const keyArrived = window.webkit.messageHandlers.marlochKey;
  window.addEventListener('keydown', (e) => e.isTrusted && keyArrived.postMessage(0), true);
)js");
  return script;
}

}  // namespace marloch::shell::gtk
