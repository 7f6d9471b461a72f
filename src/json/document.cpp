/*
 * Parses whole documents with nlohmann's tree parser and words its faults. A NUL byte is refused
 * before parsing, with its line and column. A callback stops any array or object nested past
 * max_depth. An exception's text loses its bracketed code.
 */
#include "json/document.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace marloch::json {

std::string too_deep_text() {
  return fmt::format("nesting deeper than {} levels", max_depth);
}

std::string fault_at(std::string_view text, std::size_t offset, std::string_view what) {
  std::string_view before = text.substr(0, std::min(offset, text.size()));
  std::size_t line_start = before.rfind('\n');
  std::size_t column = line_start == std::string_view::npos ? before.size() + 1 : before.size() - line_start;
  return fmt::format("parse error at line {}, column {}: {}", std::ranges::count(before, '\n') + 1, column,
                     what);
}

std::optional<std::string> nul_fault(std::string_view text) {
  std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  return fault_at(text, nul, "a NUL byte is not JSON");
}

std::string without_prefix(std::string_view what) {
  auto bracket = what.find("] ");
  return std::string(bracket == std::string_view::npos ? what : what.substr(bracket + 2));
}

std::expected<nlohmann::json, std::string> parse_document(std::string_view text) {
  if (auto nul = nul_fault(text)) return std::unexpected(std::move(*nul));
  // A container past the limit is left out of the tree unread; the parser itself does not recurse.
  bool too_deep = false;
  auto limit = [&too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    using Event = nlohmann::json::parse_event_t;
    // The outermost container opens at depth 0, so a container at depth 512, the 513th level, is
    // the first refused.
    if ((event == Event::object_start || event == Event::array_start) &&
        depth >= static_cast<int>(max_depth)) {
      too_deep = true;
      return false;
    }
    return true;
  };
  try {
    nlohmann::json root = nlohmann::json::parse(text, limit);
    // Refusing a container does not make parse throw, so only the flag tells that the tree lacks
    // part of the document.
    if (too_deep) return std::unexpected(too_deep_text());
    return root;
  } catch (const nlohmann::json::exception& e) {
    // Any nlohmann fault, such as a syntax error or text after the top value, becomes its own
    // message without the code prefix.
    return std::unexpected(without_prefix(e.what()));
  }
}

}  // namespace marloch::json
