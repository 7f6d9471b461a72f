// Serves one message from the page: {"cmd": NAME, "args": OBJECT}. A name with a dot is a shell
// operation ("window.minimize"): checked against the window's allow-list, then handed to the
// plugin of its area. Any other name goes to the command handler. Every message gets exactly one
// answer, malformed ones included.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "shell/app.hpp"

namespace marloch::shell {

class Router {
 public:
  Router(AppHandle& app, std::vector<std::unique_ptr<Plugin>>& plugins, CommandHandler handler,
         const WindowConfig& window);

  void serve(std::string_view message, Responder respond);

  // The texts of calls the shell refuses itself.
  static std::string refused(std::string_view operation, std::string_view window);
  static std::string operation_not_found(std::string_view operation);
  static std::string malformed(std::string_view why);

 private:
  void serve_operation(std::string_view name, const nlohmann::json& args, Responder& respond);

  AppHandle& app_;
  std::vector<std::unique_ptr<Plugin>>& plugins_;
  CommandHandler handler_;
  std::string window_label_;
  std::unordered_set<std::string> granted_;
};

// Wraps `respond` so that a call whose last responder copy is dropped unanswered still gets an
// error answer (a promise that never settles would hang the page's flow), and so that a second
// answer is ignored.
Responder answer_once(Responder respond);

}  // namespace marloch::shell
