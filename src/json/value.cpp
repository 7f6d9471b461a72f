#include "json/value.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace marloch::json {
namespace {

// Builds the tree from nlohmann's SAX events, keeping repeated keys and the text of big integers.
class TreeBuilder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  bool null() { return put(Value{}); }
  bool boolean(bool b) { return put(Value{.kind = Value::Kind::boolean, .boolean = b}); }
  bool number_integer(number_integer_t n) {
    // The lexer hands non-negative integers to number_unsigned, so this is always below zero.
    return put(Value{.kind = Value::Kind::negative_integer, .negative_integer = n});
  }
  bool number_unsigned(number_unsigned_t n) {
    return put(Value{.kind = Value::Kind::unsigned_integer, .unsigned_integer = n});
  }
  bool number_float(number_float_t d, const string_t& raw) {
    // An integer that overflows 64 bits arrives here too; its text has no fraction or exponent.
    bool integral = raw.find_first_of(".eE") == string_t::npos;
    return put(Value{
        .kind = integral ? Value::Kind::big_integer : Value::Kind::floating, .floating = d, .text = raw});
  }
  bool string(string_t& s) { return put(Value{.kind = Value::Kind::string, .text = std::move(s)}); }
  bool binary(binary_t&) { return false; }  // never produced by the JSON lexer
  bool start_object(std::size_t) { return open(Value::Kind::object); }
  bool key(string_t& k) {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::Kind::array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // Drop nlohmann's "[json.exception.parse_error.101] " prefix; the rest names line and column.
    std::string_view what = e.what();
    auto bracket = what.find("] ");
    error_ = std::string(bracket == std::string_view::npos ? what : what.substr(bracket + 2));
    return false;
  }

  std::expected<Value, std::string> finish(bool ok) {
    if (!ok) return std::unexpected(error_.empty() ? std::string("invalid JSON document") : error_);
    return std::move(root_);
  }

 private:
  bool put(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
    } else if (Value& parent = *stack_.back(); parent.kind == Value::Kind::array) {
      parent.items.push_back(std::move(v));
    } else {
      parent.members.push_back(Member{std::move(pending_key_), std::move(v)});
    }
    return true;
  }
  bool open(Value::Kind kind) {
    put(Value{.kind = kind});
    Value* opened = &root_;
    if (stack_.size() > 0) {
      Value& parent = *stack_.back();
      opened = parent.kind == Value::Kind::array ? &parent.items.back() : &parent.members.back().value;
    }
    // Pointers into the parent stay valid: a parent's vector only grows while it is the top of the stack.
    stack_.push_back(opened);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Value root_;
  std::vector<Value*> stack_;
  std::string pending_key_;
  std::string error_;
};

}  // namespace

std::expected<Value, std::string> parse_strict(std::string_view text) {
  // nlohmann skips a leading byte-order mark; the records' documents must not have one.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(std::string("syntax error at line 1, column 1: a byte-order mark is not JSON"));
  TreeBuilder builder;
  bool ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true, false);
  return builder.finish(ok);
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
