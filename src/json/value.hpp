// A JSON document as the strict record readers need to see it. nlohmann's DOM keeps only the last
// of two equal keys and turns an integer too large for 64 bits into a float; this tree keeps every
// member in document order and the raw text of such numbers, so the readers can reject both.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace marloch::json {

struct Member;

struct Value {
  enum class Kind {
    null,
    boolean,
    unsigned_integer,
    negative_integer,
    big_integer,
    floating,
    string,
    array,
    object
  };
  Kind kind = Kind::null;
  bool boolean = false;
  std::uint64_t unsigned_integer = 0;
  std::int64_t negative_integer = 0;
  double floating = 0;
  std::string text{};  // a string's content, or the number's text for big_integer and floating
  std::vector<Value> items{};
  std::vector<Member> members{};
};

struct Member {
  std::string key;
  Value value;
};

// How deep arrays and objects may nest in any document the program reads: far above any document of
// ours, and low enough that code walking a tree by recursion stays within its stack.
inline constexpr std::size_t max_depth = 512;
// "nesting deeper than 512 levels"
std::string too_deep_text();

// A raw NUL byte is never JSON, and nlohmann's lexer takes it for the end of the input, so whatever
// follows it would pass unread: the fault with its line and column, or nothing.
std::optional<std::string> nul_fault(std::string_view text);

// The elements of one container, handed to `take` one by one as they are read instead of kept in the
// tree, which holds that container empty: so a document of many records never stands in memory as a
// tree. With `key` empty they are the items of the top-level array; else the members of the object
// under that key of the top-level object. `take` answers the fault that ends the reading, or nothing.
struct Elements {
  std::string_view key;
  std::function<std::optional<std::string>(std::string key, Value&& value)> take;
};

// Parses a whole document: only JSON whitespace around the top value, no byte-order mark.
// The error is the parser's description of the first fault, or the first fault `elements` answers.
std::expected<Value, std::string> parse_strict(std::string_view text, const Elements* elements = nullptr);

// nlohmann's tree of a whole document (a repeated key keeps its last value), with the same limits on
// nesting and on what may follow the top value.
std::expected<nlohmann::json, std::string> parse_document(std::string_view text);

// The same tree from a value that nlohmann has already parsed (repeated keys are already gone).
Value from_dom(const nlohmann::json& value);

// How a value is named in a type-mismatch text: "integer `-1`", "string \"x\"", "map", ...
std::string describe(const Value& value);

}  // namespace marloch::json
