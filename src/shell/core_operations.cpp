/*
 * Three plugins answer page calls that need no toolkit: "app" for the application's identity,
 * "event" for the page's listeners and its own events, and "path" for the known folders. Each
 * plugin's call handles only the ops of its area and returns false, without responding, for any
 * other op. A successful answer is the ASCII-only JSON text of a value; a failure is an unexpected
 * holding a message. The app and event plugins keep references to the context and the listeners,
 * so those must outlive the plugins that the factories at the end create.
 */
#include "shell/core_operations.hpp"

#include <optional>

#include <fmt/format.h>

#include "platform/utf8_path.hpp"

namespace marloch::shell {
namespace {

using nlohmann::json;

// Wraps a value as an answer's text through script_json, so a string holding U+2028 comes back
// escaped and cannot end a line of generated script.
Answer value(const json& v) {
  return script_json(v);
}

class AppOperations final : public Plugin {
 public:
  explicit AppOperations(const AppContext& context) : context_(context) {}
  std::string_view area() const override { return "app"; }
  InitResult init(AppHandle&, const AppContext&) override { return std::nullopt; }
  bool call(AppHandle&, std::string_view op, const json&, Responder& respond) override {
    std::optional<Answer> answer;
    // The op names differ, so at most one of these checks sets the answer.
    if (op == "version") answer = value(context_.version);
    if (op == "identifier") answer = value(context_.identifier);
    // The shell is built into the launcher and shares its version.
    if (op == "shell_version") answer = value(context_.version);
    // Not run from an installer's bundle here.
    if (op == "bundle_type") answer = value(nullptr);
    if (op == "supports_multiple_windows") answer = value(false);
    // An unknown op leaves the answer empty and nothing is responded.
    if (!answer) return false;
    respond(std::move(*answer));
    return true;
  }

 private:
  // Only a reference is kept: the context must live as long as this plugin.
  const AppContext& context_;
};

class EventOperations final : public Plugin {
 public:
  EventOperations(Listeners& listeners, const AppContext& context)
      : listeners_(listeners), context_(context) {}
  std::string_view area() const override { return "event"; }
  InitResult init(AppHandle&, const AppContext&) override { return std::nullopt; }
  bool call(AppHandle& app, std::string_view op, const json& args, Responder& respond) override {
    auto answer = operation(app, op, args);
    if (!answer) return false;
    respond(std::move(*answer));
    return true;
  }

 private:
  std::optional<Answer> operation(AppHandle& app, std::string_view op, const json& args) {
    // Gives the string only when the key is present and holds a JSON string; a number, a null or a
    // missing key gives none. On arguments that are not an object, nlohmann's find returns end(),
    // so that case gives none too.
    auto text = [&](const char* key) -> std::optional<std::string> {
      auto it = args.find(key);
      return it != args.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
    };
    if (op == "listen") {
      auto event = text("event");
      if (!event) return std::unexpected("event.listen needs a text `event`");
      // The answer is the new id as decimal digits, which the page reads as a JSON number.
      return std::to_string(listeners_.add(std::move(*event)));
    }
    if (op == "unlisten") {
      auto id = args.find("id");
      // A missing or non-integer id is ignored, and the call still answers null.
      if (id != args.end() && id->is_number_integer()) listeners_.remove(id->get<std::int64_t>());
      return value(nullptr);
    }
    if (op == "emit" || op == "emit_to") {
      auto event = text("event");
      if (!event) return std::unexpected(fmt::format("event.{} needs a text `event`", op));
      auto payload = args.find("payload");
      // A missing payload becomes the text "null"; any other payload is dumped as it stands, so
      // {"a":1} travels as the text {"a":1}.
      std::string payload_json = payload == args.end() ? "null" : payload->dump();
      if (op == "emit") {
        app.emit(*event, std::move(payload_json));
        return value(nullptr);
      }
      auto target = text("target");
      if (!target) return std::unexpected("event.emit_to needs a text `target`");
      // The one window is the only target there is.
      if (*target == context_.main_window.label) app.emit(*event, std::move(payload_json));
      return value(nullptr);
    }
    // No match makes call return false.
    return std::nullopt;
  }

  Listeners& listeners_;
  const AppContext& context_;
};

class PathOperations final : public Plugin {
 public:
  explicit PathOperations(KnownFolder known_folder) : known_folder_(std::move(known_folder)) {}
  std::string_view area() const override { return "path"; }
  InitResult init(AppHandle&, const AppContext&) override { return std::nullopt; }
  bool call(AppHandle&, std::string_view op, const json& args, Responder& respond) override {
    if (op != "resolve_directory") return false;
    respond(resolve_directory(args));
    return true;
  }

 private:
  Answer resolve_directory(const json& args) const {
    auto directory = args.find("directory");
    if (directory == args.end() || !directory->is_string())
      return std::unexpected("path.resolve_directory needs a text `directory`");
    auto folder = known_folder_(directory->get<std::string>());
    // The name is dumped as JSON, so an unknown "foo" gives the message: there is no known folder
    // "foo".
    if (!folder) return std::unexpected(fmt::format("there is no known folder {}", directory->dump()));
    // Under std::filesystem's /= rules an absolute `path` replaces the folder entirely. A `path`
    // that is not a string is ignored.
    if (auto path = args.find("path"); path != args.end() && path->is_string())
      *folder /= path->get<std::string>();
    return value(folder->string());
  }

  KnownFolder known_folder_;
};

}  // namespace

// Each factory hands the new plugin's ownership to its caller.
std::unique_ptr<Plugin> app_operations(const AppContext& context) {
  return std::make_unique<AppOperations>(context);
}

std::unique_ptr<Plugin> event_operations(Listeners& listeners, const AppContext& context) {
  return std::make_unique<EventOperations>(listeners, context);
}

std::unique_ptr<Plugin> path_operations(KnownFolder known_folder) {
  return std::make_unique<PathOperations>(std::move(known_folder));
}

}  // namespace marloch::shell
