// A call from the page to a backend command, and the texts of calls that cannot be served: the
// shell delivers calls of this form, and commands read their arguments and answer through it.
#pragma once
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/read.hpp"

namespace marloch::command {

// The JSON text of the result, or one error text.
using Answer = std::expected<std::string, std::string>;
// Answers the call; called exactly once per call, from any thread.
using Responder = std::function<void(Answer)>;

struct PageCall {
  std::string name;
  nlohmann::json args;  // a JSON object
  Responder respond;
};

std::string command_not_found(std::string_view name);
// "invalid args `key` for command `command`: reason"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
// The answer to a call whose serving threw: nothing a call does may take the application down.
std::string call_failed(std::string_view name, std::string_view why);

// Reads the named arguments of one call with the shell's texts for a missing or unreadable key.
class Args {
 public:
  Args(std::string_view command, const nlohmann::json& object) : command_(command), object_(object) {}

  // `read` turns the argument's JSON value into T, or describes why it cannot.
  template <class T>
  json::Read<T> required(std::string_view key, json::Read<T> (*read)(const nlohmann::json&)) const {
    const nlohmann::json* value = find(key);
    if (!value) return std::unexpected(invalid(key, missing_key(key)));
    auto r = read(*value);
    if (!r) return std::unexpected(invalid(key, r.error()));
    return r;
  }

  json::Read<std::string> text(std::string_view key) const { return required(key, json::read_text); }
  json::Read<std::uint32_t> u32(std::string_view key) const { return required(key, json::read_u32); }
  // A missing key or null is none.
  json::Read<std::optional<std::string>> optional_text(std::string_view key) const;

 private:
  const nlohmann::json* find(std::string_view key) const;
  std::string missing_key(std::string_view key) const;
  std::string invalid(std::string_view key, std::string_view reason) const;

  std::string command_;
  const nlohmann::json& object_;
};

}  // namespace marloch::command
