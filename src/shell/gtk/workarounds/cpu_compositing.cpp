#include "shell/gtk/workarounds/cpu_compositing.hpp"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace marloch::shell::gtk::workarounds {

namespace {

// A GPU that renders for programs shows as a render node (renderD128, ...) under /dev/dri; without
// one, Mesa draws GL in software.
bool has_gpu_render_node() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// WebKit's own switch that turns compositing off whatever the policy says.
bool compositing_disabled_by_environment() {
  const char* value = std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  return value && *value && std::string_view(value) != "0";
}

constexpr const char* compositing_off_script =
    "document.documentElement.setAttribute('data-compositing', 'off');";

}  // namespace

void composite_on_cpu_without_gpu(WebKitWebView* view) {
  const bool no_gpu = !has_gpu_render_node();
  if (no_gpu) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  if (no_gpu || compositing_disabled_by_environment()) {
    WebKitUserScript* mark =
        webkit_user_script_new(compositing_off_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), mark);
    webkit_user_script_unref(mark);
  }
}

}  // namespace marloch::shell::gtk::workarounds
