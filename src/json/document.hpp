// Whole JSON documents as nlohmann's tree, with the limits every document the program reads keeps.
#pragma once
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace marloch::json {

// How deep arrays and objects may nest in any document the program reads: far above any document of
// ours, and low enough that code walking a tree by recursion stays within its stack.
inline constexpr std::size_t max_depth = 512;
// "nesting deeper than 512 levels"
std::string too_deep_text();

// A raw NUL byte is never JSON, and nlohmann's lexer takes it for the end of the input, so whatever
// follows it would pass unread: the fault with its line and column, or nothing.
std::optional<std::string> nul_fault(std::string_view text);

// The position of a fault as nlohmann words it: "parse error at line 1, column 3: {what}".
std::string fault_at(std::string_view text, std::size_t offset, std::string_view what);

// nlohmann's text of a parse fault without its "[json.exception.parse_error.101] " prefix.
std::string without_prefix(std::string_view what);

// nlohmann's tree of a whole document (a repeated key keeps its last value), nesting at most
// max_depth levels, with nothing but whitespace after the top value.
std::expected<nlohmann::json, std::string> parse_document(std::string_view text);

}  // namespace marloch::json
