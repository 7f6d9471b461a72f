/*
 * Formats the error texts returned to page calls, and implements how Args looks up a named
 * argument and reads an optional text.
 */
#include "command/page_call.hpp"

#include <fmt/format.h>

namespace marloch::command {

std::string command_not_found(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string call_failed(std::string_view name, std::string_view why) {
  return fmt::format("{} failed: {}", name, why);
}

const nlohmann::json* Args::find(std::string_view key) const {
  // When args is not a JSON object, every key reads as missing instead of throwing.
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

std::string Args::missing_key(std::string_view key) const {
  return fmt::format("command {} missing required key {}", command_, key);
}

std::string Args::invalid(std::string_view key, std::string_view reason) const {
  return invalid_args(key, command_, reason);
}

json::Read<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  const nlohmann::json* value = find(key);
  // A missing key means none. A present key, null included, goes through read_optional_text, and
  // any error it gives is wrapped with the key and the command name.
  if (!value) return std::optional<std::string>();
  auto r = json::read_optional_text(*value);
  if (!r) return std::unexpected(invalid(key, r.error()));
  return r;
}

}  // namespace marloch::command
