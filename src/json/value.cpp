#include "json/value.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace marloch::json {
namespace {

// nlohmann's texts without their "[json.exception.parse_error.101] " prefix; the rest names line and
// column.
std::string without_prefix(std::string_view what) {
  auto bracket = what.find("] ");
  return std::string(bracket == std::string_view::npos ? what : what.substr(bracket + 2));
}

using Lexer =
    nlohmann::detail::lexer<nlohmann::json, decltype(nlohmann::detail::input_adapter(
                                                std::declval<const char*>(), std::declval<const char*>()))>;
using Token = Lexer::token_type;

std::string at(std::size_t line, std::size_t column, std::string_view what) {
  return fmt::format("syntax error at line {}, column {}: {}", line, column, what);
}

// Reads a document with nlohmann's lexer but a parser of our own: it keeps repeated keys and the text
// of big integers, limits the nesting, and takes a number too large for a double as a value like
// any other (only a record field that wants a number rejects it). It runs without recursion.
class StrictParser {
 public:
  explicit StrictParser(std::string_view text)
      : lexer_(nlohmann::detail::input_adapter(text.data(), text.data() + text.size())) {}

  std::expected<Value, std::string> parse() {
    Value root;
    std::vector<Value*> open;  // the arrays and objects being filled, innermost last
    next();
    while (true) {
      // token_ starts a value.
      Value* slot = &root;
      if (!open.empty()) {
        Value& parent = *open.back();
        if (parent.kind == Value::Kind::array) {
          slot = &parent.items.emplace_back();
        } else {
          slot = &parent.members.emplace_back(Member{std::move(key_), {}}).value;
        }
      }
      if (token_ == Token::begin_array || token_ == Token::begin_object) {
        if (open.size() == max_depth) return too_deep();
        // A parent's vector only grows while it is innermost, so pointers to open values stay valid.
        slot->kind = token_ == Token::begin_array ? Value::Kind::array : Value::Kind::object;
        open.push_back(slot);
        next();
        if (token_ != (slot->kind == Value::Kind::array ? Token::end_array : Token::end_object)) {
          if (slot->kind == Value::Kind::object && !read_key()) return fault("object key");
          continue;
        }
        open.pop_back();
      } else if (!scalar(*slot)) {
        return fault("value");
      }
      // After a value: separators and closing brackets up to the next value or the end.
      while (true) {
        next();
        if (open.empty()) {
          if (token_ != Token::end_of_input) return fault("value", Token::end_of_input);
          return root;
        }
        const bool in_array = open.back()->kind == Value::Kind::array;
        if (token_ == Token::value_separator) {
          next();
          if (!in_array && !read_key()) return fault("object key");
          break;
        }
        if (token_ != (in_array ? Token::end_array : Token::end_object)) {
          return fault(in_array ? "array" : "object", in_array ? Token::end_array : Token::end_object);
        }
        open.pop_back();
      }
    }
  }

 private:
  void next() { token_ = lexer_.scan(); }

  // Reads `"key":` and the token after it.
  bool read_key() {
    if (token_ != Token::value_string) return false;
    key_ = std::move(lexer_.get_string());
    next();
    if (token_ != Token::name_separator) return false;
    next();
    return true;
  }

  bool scalar(Value& v) {
    switch (token_) {
      case Token::literal_null:
        return true;
      case Token::literal_true:
      case Token::literal_false:
        v.kind = Value::Kind::boolean;
        v.boolean = token_ == Token::literal_true;
        return true;
      case Token::value_unsigned:
        v.kind = Value::Kind::unsigned_integer;
        v.unsigned_integer = lexer_.get_number_unsigned();
        return true;
      case Token::value_integer:
        // The lexer hands non-negative integers to value_unsigned, so this is always below zero.
        v.kind = Value::Kind::negative_integer;
        v.negative_integer = lexer_.get_number_integer();
        return true;
      case Token::value_float: {
        // An integer that overflows 64 bits arrives here too; its text has no fraction or exponent.
        v.text = lexer_.get_string();
        v.kind = v.text.find_first_of(".eE") == std::string::npos ? Value::Kind::big_integer
                                                                  : Value::Kind::floating;
        v.floating = lexer_.get_number_float();
        return true;
      }
      case Token::value_string:
        v.kind = Value::Kind::string;
        v.text = std::move(lexer_.get_string());
        return true;
      default:
        return false;
    }
  }

  // The description of the token that does not fit, in nlohmann's words.
  std::unexpected<std::string> fault(std::string_view context, std::optional<Token> expected = std::nullopt) {
    const auto position = lexer_.get_position();
    std::string what;
    if (token_ == Token::parse_error) {
      what = fmt::format("{}; last read: '{}'", lexer_.get_error_message(), lexer_.get_token_string());
    } else {
      what = fmt::format("unexpected {} while parsing {}", Lexer::token_type_name(token_), context);
    }
    if (expected) what += fmt::format("; expected {}", Lexer::token_type_name(*expected));
    return std::unexpected(at(position.lines_read + 1, position.chars_read_current_line, what));
  }

  std::unexpected<std::string> too_deep() {
    const auto position = lexer_.get_position();
    return std::unexpected(at(position.lines_read + 1, position.chars_read_current_line, too_deep_text()));
  }

  Lexer lexer_;
  Token token_ = Token::uninitialized;
  std::string key_;
};

// nlohmann's DOM builder with the nesting limit.
class LimitedDom : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
  explicit LimitedDom(nlohmann::json& root) : Base(root, false) {}

  bool start_object(std::size_t n) { return deeper() && Base::start_object(n); }
  bool end_object() { return shallower() && Base::end_object(); }
  bool start_array(std::size_t n) { return deeper() && Base::start_array(n); }
  bool end_array() { return shallower() && Base::end_array(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = without_prefix(e.what());
    return false;
  }

  std::string error;

 private:
  bool deeper() {
    if (depth_ == max_depth) {
      error = too_deep_text();
      return false;
    }
    ++depth_;
    return true;
  }
  bool shallower() {
    --depth_;
    return true;
  }
  std::size_t depth_ = 0;
};

}  // namespace

std::optional<std::string> nul_fault(std::string_view text) {
  std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  std::string_view before = text.substr(0, nul);
  std::size_t line_start = before.rfind('\n');
  std::size_t column = line_start == std::string_view::npos ? nul + 1 : nul - line_start;
  return at(std::ranges::count(before, '\n') + 1, column, "a NUL byte is not JSON");
}

std::string too_deep_text() {
  return fmt::format("nesting deeper than {} levels", max_depth);
}

std::expected<Value, std::string> parse_strict(std::string_view text) {
  // nlohmann's lexer skips a leading byte-order mark; the records' documents must not have one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(at(1, 1, "a byte-order mark is not JSON"));
  if (auto nul = nul_fault(text)) return std::unexpected(std::move(*nul));
  return StrictParser(text).parse();
}

std::expected<nlohmann::json, std::string> parse_document(std::string_view text) {
  if (auto nul = nul_fault(text)) return std::unexpected(std::move(*nul));
  nlohmann::json root;
  LimitedDom dom(root);
  if (!nlohmann::json::sax_parse(text, &dom, nlohmann::json::input_format_t::json, true, false)) {
    return std::unexpected(dom.error.empty() ? std::string("invalid JSON document") : dom.error);
  }
  return root;
}

Value from_dom(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::boolean:
      return Value{.kind = Value::Kind::boolean, .boolean = value.get<bool>()};
    case T::number_unsigned:
      return Value{.kind = Value::Kind::unsigned_integer, .unsigned_integer = value.get<std::uint64_t>()};
    case T::number_integer: {
      auto n = value.get<std::int64_t>();
      if (n >= 0)
        return Value{.kind = Value::Kind::unsigned_integer,
                     .unsigned_integer = static_cast<std::uint64_t>(n)};
      return Value{.kind = Value::Kind::negative_integer, .negative_integer = n};
    }
    case T::number_float:
      return Value{.kind = Value::Kind::floating, .floating = value.get<double>(), .text = value.dump()};
    case T::string:
      return Value{.kind = Value::Kind::string, .text = value.get<std::string>()};
    case T::array: {
      Value out{.kind = Value::Kind::array};
      out.items.reserve(value.size());
      for (const auto& item : value) out.items.push_back(from_dom(item));
      return out;
    }
    case T::object: {
      Value out{.kind = Value::Kind::object};
      out.members.reserve(value.size());
      for (const auto& [k, v] : value.items()) out.members.push_back(Member{k, from_dom(v)});
      return out;
    }
    default:
      return Value{};
  }
}

std::string describe(const Value& value) {
  switch (value.kind) {
    case Value::Kind::null:
      return "null";
    case Value::Kind::boolean:
      return fmt::format("boolean `{}`", value.boolean);
    case Value::Kind::unsigned_integer:
      return fmt::format("integer `{}`", value.unsigned_integer);
    case Value::Kind::negative_integer:
      return fmt::format("integer `{}`", value.negative_integer);
    case Value::Kind::big_integer:
      return fmt::format("integer `{}`", value.text);
    case Value::Kind::floating:
      return fmt::format("floating point `{}`", value.text);
    case Value::Kind::string:
      return nlohmann::json(value.text)
          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
          .insert(0, "string ");
    case Value::Kind::array:
      return "sequence";
    case Value::Kind::object:
      return "map";
  }
  return "value";
}

}  // namespace marloch::json
