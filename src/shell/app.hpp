// The application builder: what the shell must know before it runs (plugins, the command handler) and the
// application context it runs with (identity, the window, the page).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/page_call.hpp"
#include "shell/app_handle.hpp"
#include "shell/assets.hpp"

namespace marloch::shell {

// A page's call of a backend command is the command core's own form: the shell delivers it as it is.
using command::Answer;
using command::PageCall;
using command::Responder;

struct WindowConfig {
  std::string label;
  std::string entry;  // the page's path within the embedded assets
  std::string title;
  int width = 0;  // logical pixels of the inner size
  int height = 0;
  bool centered = true;
  bool resizable = true;
  bool decorated = true;
  bool visible = true;
  bool focused = true;
  // The colour (0xRRGGBB) of the window and of the web view until the page paints its own; none
  // leaves the toolkit's.
  std::optional<std::uint32_t> background;
  // The shell operations ("window.minimize") the page in this window may call; backend commands
  // are not subject to it.
  std::vector<std::string> granted;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig main_window;
  AssetTable page;
  std::span<const unsigned char> window_icon_png;
};

// The outcome of a plugin's start-up: an exit code means the application ends now, before its window exists.
using InitResult = std::expected<std::optional<int>, std::string>;

// A shell plugin: initialised in registration order before the window exists, then serves the page
// operations of its area ("store" serves "store.get"). Everything runs on the main thread.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view area() const = 0;
  virtual InitResult init(AppHandle& app, const AppContext& context) = 0;
  // Answers operation `op` exactly once through `respond` and returns true; false for an operation
  // it does not have.
  virtual bool call(AppHandle& app, std::string_view op, const nlohmann::json& args, Responder& respond) = 0;
};

// Receives every page call that is not a shell operation; false means the name is unknown and
// the shell answers with its own not-found text.
using CommandHandler = std::function<bool(AppHandle& app, PageCall call)>;

class AppBuilder {
 public:
  AppBuilder& plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
  }
  AppBuilder& invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
  }

  std::vector<std::unique_ptr<Plugin>> take_plugins() { return std::move(plugins_); }
  CommandHandler take_handler() { return std::move(handler_); }

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_ = [](AppHandle&, PageCall) { return false; };
};

}  // namespace marloch::shell
