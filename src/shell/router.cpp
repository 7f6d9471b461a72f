/*
 * Turns each text message from the page into a call and makes sure it is answered once. serve
 * parses with a depth limit and refuses malformed messages. It passes dotted names to
 * serve_operation, which checks the window's granted set and asks the plugins of that area in
 * order. Any other name goes to the command handler, and exceptions become error answers.
 * answer_once keeps the first answer only, and sends an error if every copy of the responder goes
 * unanswered.
 */
#include "shell/router.hpp"

#include <atomic>
#include <optional>

#include <fmt/format.h>

#include "json/document.hpp"

namespace marloch::shell {
namespace {

struct OnceState {
  explicit OnceState(Responder r) : respond(std::move(r)) {}
  ~OnceState() {
    // Runs once the last copy of the wrapped responder is gone; the exchange leaves one winner
    // between this and any answer racing it.
    if (!answered.exchange(true)) respond(std::unexpected("the call ended without an answer"));
  }
  Responder respond;
  std::atomic<bool> answered{false};
};

// The message's tree. An argument that nests deeper than the limit is left out of it unread (the
// walks over argument trees recurse) and named, so that the call can be refused with its key.
struct Message {
  nlohmann::json tree;
  std::optional<std::string> too_deep_argument;
};

Message read_message(std::string_view text) {
  // nlohmann's depths: 1 for the keys of the message, 2 for the keys of its arguments and for an
  // argument's own outermost bracket.
  constexpr int argument_depth = 2;
  Message message;
  std::string argument;
  bool too_deep = false;
  // Returning false at a container start drops that value from the tree; only the first too-deep
  // argument is named.
  auto limit = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& value) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::key && depth == argument_depth) argument = value.get<std::string>();
    if ((event == Event::object_start || event == Event::array_start) &&
        depth >= argument_depth + static_cast<int>(json::max_depth)) {
      if (!too_deep) message.too_deep_argument = argument;
      too_deep = true;
      return false;
    }
    return true;
  };
  if (auto nul = json::nul_fault(text)) {
    message.tree = nlohmann::json(nlohmann::json::value_t::discarded);
  } else {
    // With allow_exceptions false, a syntax error gives a discarded value rather than a throw.
    message.tree = nlohmann::json::parse(text, limit, false);
  }
  return message;
}

}  // namespace

Responder answer_once(Responder respond) {
  auto state = std::make_shared<OnceState>(std::move(respond));
  return [state](Answer answer) {
    if (!state->answered.exchange(true)) state->respond(std::move(answer));
  };
}

Router::Router(AppHandle& app, std::vector<std::unique_ptr<Plugin>>& plugins, CommandHandler handler,
               const WindowConfig& window)
    : app_(app),
      plugins_(plugins),
      handler_(std::move(handler)),
      window_label_(window.label),
      granted_(window.granted.begin(), window.granted.end()) {}

std::string Router::refused(std::string_view operation, std::string_view window) {
  return fmt::format("{} is not allowed in window \"{}\"", operation, window);
}

std::string Router::operation_not_found(std::string_view operation) {
  return fmt::format("Shell operation {} not found", operation);
}

std::string Router::malformed(std::string_view why) {
  return fmt::format("malformed message from the page: {}", why);
}

void Router::serve(std::string_view message, Responder respond) {
  // Wrapped first, so every early return below, and any plugin or handler keeping a copy, answers
  // through the once-only guard.
  respond = answer_once(std::move(respond));
  auto [parsed, too_deep_argument] = read_message(message);
  if (parsed.is_discarded() || !parsed.is_object())
    return respond(std::unexpected(malformed("not a JSON object")));
  auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) return respond(std::unexpected(malformed("no command name")));
  if (too_deep_argument) {
    return respond(std::unexpected(
        command::invalid_args(*too_deep_argument, cmd->get<std::string>(), json::too_deep_text())));
  }
  nlohmann::json args = nlohmann::json::object();
  // Missing or null args become an empty object; any other non-object is refused.
  if (auto a = parsed.find("args"); a != parsed.end() && !a->is_null()) {
    if (!a->is_object()) return respond(std::unexpected(malformed("the arguments are not a JSON object")));
    args = std::move(*a);
  }
  std::string name = cmd->get<std::string>();
  // Nothing a call does may take the shell down with it: a throw becomes the call's error answer.
  try {
    if (name.find('.') != std::string::npos) return serve_operation(name, args, respond);
    Responder for_command = respond;
    if (!handler_(app_, PageCall{name, std::move(args), std::move(for_command)})) {
      respond(std::unexpected(command::command_not_found(name)));
    }
  } catch (const std::exception& e) {
    respond(std::unexpected(command::call_failed(name, e.what())));
  }
}

void Router::serve_operation(std::string_view name, const nlohmann::json& args, Responder& respond) {
  if (!granted_.contains(std::string(name))) return respond(std::unexpected(refused(name, window_label_)));
  std::string_view area = name.substr(0, name.find('.'));
  // For opener.open_url, area is "opener" and op is "open_url"; with more dots, the area ends at
  // the first.
  std::string_view op = name.substr(area.size() + 1);
  for (auto& plugin : plugins_) {
    if (plugin->area() == area && plugin->call(app_, op, args, respond)) return;
  }
  respond(std::unexpected(operation_not_found(name)));
}

}  // namespace marloch::shell
