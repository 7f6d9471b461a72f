/*
 * Turns JSON into the Frame calls that fill records. read_document parses text with nlohmann's SAX
 * parser over long double numbers and hands each event to an Events object. read_value walks a
 * tree nlohmann has already built with feed and produces the same events, so both paths give the
 * same fault texts. Events keeps a stack of the frames reading open containers, and it descends
 * only where the innermost frame hands out a frame, counting the depth of skipped values. The to_*
 * and read_* converters turn single tokens into field values.
 */
#include "json/read.hpp"

#include <map>
#include <utility>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace marloch::json {
namespace {

// nlohmann's parser with long double numbers: a number beyond a double's range in a key that a
// record skips is a value like any other (only a field that wants a number refuses it), while a
// double would fail the whole document.
using Wide =
    nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, long double>;

bool is_integer_text(std::string_view text) {
  // A number with no fraction or exponent is an integer. number_float gets such text only when it
  // overflows 64 bits, so "1e2" stays floating while "18446744073709551616" becomes big_integer.
  return text.find_first_of(".eE") == std::string_view::npos;
}

// The SAX consumer: hands each event to the frame of the array or object it belongs to, and skips
// the values that no frame reads, counting the nesting of every value either way.
class Events {
 public:
  // top reads the document's one value; it joins frames_ only when its own bracket opens.
  explicit Events(Frame& top) : top_(top) {}

  bool null() {
    Token token;
    return scalar(token);
  }
  bool boolean(bool value) {
    Token token{.kind = Token::Kind::boolean, .boolean = value};
    return scalar(token);
  }
  bool number_integer(std::int64_t value) {
    // nlohmann hands over only negative integers here, and -0.
    Token token = value < 0 ? Token{.kind = Token::Kind::negative_integer, .negative_integer = value}
                            : Token{.kind = Token::Kind::unsigned_integer,
                                    .unsigned_integer = static_cast<std::uint64_t>(value)};
    return scalar(token);
  }
  bool number_unsigned(std::uint64_t value) {
    Token token{.kind = Token::Kind::unsigned_integer, .unsigned_integer = value};
    return scalar(token);
  }
  // `text` is the number as the document writes it; an integer beyond 64 bits arrives here too.
  bool number_float(long double, const std::string& text) {
    // The long double is not kept: the text alone describes the number, so no rounding shows in a
    // fault.
    Token token{.kind = is_integer_text(text) ? Token::Kind::big_integer : Token::Kind::floating,
                .text = text};
    return scalar(token);
  }
  bool string(std::string& value) {
    Token token{.kind = Token::Kind::string, .text = std::move(value)};
    return scalar(token);
  }
  // JSON text never yields binary values; the SAX interface nlohmann calls needs the handler
  // anyway.
  bool binary(Wide::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(false); }
  // Inside a skipped value, keys pass unseen; otherwise the innermost frame judges the key, for
  // instance refusing a record field met twice.
  bool key(std::string& key) { return skipping_ > 0 || ok(frames_.back()->key(key)); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(true); }
  bool end_array() { return close(); }
  // Returning false stops the parse; the text keeps nlohmann's position but loses its code prefix.
  bool parse_error(std::size_t, const std::string&, const Wide::exception& e) {
    return fail(without_prefix(e.what()));
  }

  // The first fault, if any.
  const std::optional<std::string>& fault() const { return fault_; }

 private:
  bool scalar(Token& token) {
    // A scalar inside a skipped value is dropped.
    if (skipping_ > 0) return true;
    // With no frame open, the document's top value is a scalar, so the fault names what top
    // expects, e.g. "invalid type: null, expected struct PatchFile".
    if (frames_.empty()) return fail(invalid_type(token, top_.expected()));
    return ok(frames_.back()->scalar(token));
  }

  bool open(bool array) {
    // depth_ counts every open container, read or skipped, so the limit holds inside skipped
    // values too; the 513th level is refused before anything changes.
    if (depth_ == max_depth) return fail(too_deep_text());
    ++depth_;
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    // The first container belongs to the top frame; each later one is asked of the innermost
    // frame, which may answer nullptr to skip it.
    Frame* frame = &top_;
    if (!frames_.empty()) {
      auto nested = frames_.back()->nested(array);
      if (!nested) return fail(std::move(nested.error()));
      if (!*nested) {
        // The count starts at 1 for the skipped container itself; its matching close brings it
        // back to 0 without touching the frames.
        skipping_ = 1;
        return true;
      }
      frame = *nested;
    }
    if (!ok(frame->begin(array))) return false;
    frames_.push_back(frame);
    return true;
  }

  bool close() {
    // Closing mirrors open: depth always drops, and inside a skipped value only the skip count
    // changes.
    --depth_;
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    // The innermost frame checks its end (a missing field, a wrong array length) before it is
    // popped.
    if (!ok(frames_.back()->end())) return false;
    frames_.pop_back();
    // The parent then learns that the nested value is complete, which is when ListFrame and
    // MapFrame store the record.
    return frames_.empty() || ok(frames_.back()->nested_done());
  }

  bool ok(Read<void> read) {
    if (read) return true;
    return fail(std::move(read.error()));
  }

  bool fail(std::string fault) {
    // Only the first fault is kept, so a later report cannot replace the one that stopped the
    // reading.
    if (!fault_) fault_ = std::move(fault);
    return false;
  }

  Frame& top_;
  std::vector<Frame*> frames_;  // innermost last
  // Containers opened and not yet closed, skipped ones included.
  std::size_t depth_ = 0;
  std::size_t skipping_ = 0;  // the nesting inside a value that no frame reads
  std::optional<std::string> fault_;
};

// Feeds a parsed value to `events` as the parser would. Its nesting is within max_depth (the trees
// the program builds keep that limit), so the walk may recurse.
bool feed(const nlohmann::json& value, Events& events) {
  using T = nlohmann::json::value_t;
  // Events follow the tree's order; nlohmann's default object keeps its keys sorted, so object
  // members arrive by key, not in the text's order, which the object form of a record allows.
  switch (value.type()) {
    case T::null:
    case T::discarded:
      // A discarded value is fed as null, and so is a binary value further down.
      return events.null();
    case T::boolean:
      return events.boolean(value.get<bool>());
    case T::number_unsigned:
      return events.number_unsigned(value.get<std::uint64_t>());
    case T::number_integer:
      return events.number_integer(value.get<std::int64_t>());
    case T::number_float:
      // dump writes the double back as text so that Events sees a floating token as from the
      // parser; an integral double dumps with a fraction, e.g. 2.0, and so stays floating.
      return events.number_float(value.get<double>(), value.dump());
    case T::string: {
      // A copy, because string() moves from its argument.
      std::string text = value.get<std::string>();
      return events.string(text);
    }
    case T::array:
      if (!events.start_array(value.size())) return false;
      for (const auto& item : value) {
        if (!feed(item, events)) return false;
      }
      return events.end_array();
    case T::object:
      if (!events.start_object(value.size())) return false;
      for (const auto& [k, v] : value.items()) {
        // Copied for the same reason: a frame's key() may move from it, as MapFrame's does.
        std::string key = k;
        if (!events.key(key) || !feed(v, events)) return false;
      }
      return events.end_object();
    case T::binary:
      break;
  }
  return events.null();
}

// One token from a parsed value for the read_* converters: arrays and objects give only their
// kind, so a mismatch reads "sequence" or "map", and a non-negative number_integer becomes
// unsigned, as in number_integer.
Token token_of(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::boolean:
      return {.kind = Token::Kind::boolean, .boolean = value.get<bool>()};
    case T::number_unsigned:
      return {.kind = Token::Kind::unsigned_integer, .unsigned_integer = value.get<std::uint64_t>()};
    case T::number_integer: {
      auto n = value.get<std::int64_t>();
      if (n >= 0)
        return {.kind = Token::Kind::unsigned_integer, .unsigned_integer = static_cast<std::uint64_t>(n)};
      return {.kind = Token::Kind::negative_integer, .negative_integer = n};
    }
    case T::number_float:
      return {.kind = Token::Kind::floating, .text = value.dump()};
    case T::string:
      return {.kind = Token::Kind::string, .text = value.get<std::string>()};
    case T::array:
      return {.kind = Token::Kind::sequence};
    case T::object:
      return {.kind = Token::Kind::map};
    default:
      // null, discarded and binary values all give the default null token.
      return {};
  }
}

}  // namespace

std::string describe(const Token& token) {
  switch (token.kind) {
    case Token::Kind::null:
      return "null";
    case Token::Kind::boolean:
      return fmt::format("boolean `{}`", token.boolean);
    case Token::Kind::unsigned_integer:
      return fmt::format("integer `{}`", token.unsigned_integer);
    case Token::Kind::negative_integer:
      return fmt::format("integer `{}`", token.negative_integer);
    case Token::Kind::big_integer:
      return fmt::format("integer `{}`", token.text);
    case Token::Kind::floating:
      return fmt::format("floating point `{}`", token.text);
    case Token::Kind::string:
      // The text is quoted and escaped as JSON, and invalid UTF-8 is replaced rather than thrown
      // on: the text x"y gives string "x\"y".
      return nlohmann::json(token.text)
          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
          .insert(0, "string ");
    case Token::Kind::sequence:
      return "sequence";
    case Token::Kind::map:
      return "map";
  }
  return "value";
}

std::string invalid_type(const Token& token, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(token), expected);
}

std::string duplicate_field_text(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

std::string missing_field_text(std::string_view name) {
  return fmt::format("missing field `{}`", name);
}

std::string invalid_length_text(std::size_t length, std::string_view record, std::size_t fields) {
  // One field is named as "1 element", any other count with a plural.
  return fmt::format("invalid length {}, expected {} with {} element{}", length, record, fields,
                     fields == 1 ? "" : "s");
}

Read<std::string> to_text(Token& token) {
  if (token.kind != Token::Kind::string) return std::unexpected(invalid_type(token, "a string"));
  return std::move(token.text);
}

Read<std::optional<std::string>> to_optional_text(Token& token) {
  if (token.kind == Token::Kind::null) return std::optional<std::string>();
  if (token.kind != Token::Kind::string) return std::unexpected(invalid_type(token, "a string"));
  return std::optional<std::string>(std::move(token.text));
}

Read<std::uint64_t> to_u64(const Token& token) {
  switch (token.kind) {
    case Token::Kind::unsigned_integer:
      return token.unsigned_integer;
    case Token::Kind::negative_integer:
      return std::unexpected(
          fmt::format("invalid value: integer `{}`, expected u64", token.negative_integer));
    case Token::Kind::big_integer:
      // big_integer holds any integer beyond 64 bits, positive or negative, so both are called out
      // of range.
      return std::unexpected(
          fmt::format("invalid value: integer `{}`, expected u64 (number out of range)", token.text));
    default:
      return std::unexpected(invalid_type(token, "u64"));
  }
}

Read<std::uint32_t> to_u32(const Token& token) {
  switch (token.kind) {
    case Token::Kind::unsigned_integer:
      // 4294967296 gets the same wording as a negative value; unlike to_u64, no range note is
      // added for big_integer.
      if (token.unsigned_integer <= UINT32_MAX) return static_cast<std::uint32_t>(token.unsigned_integer);
      return std::unexpected(
          fmt::format("invalid value: integer `{}`, expected u32", token.unsigned_integer));
    case Token::Kind::negative_integer:
      return std::unexpected(
          fmt::format("invalid value: integer `{}`, expected u32", token.negative_integer));
    case Token::Kind::big_integer:
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", token.text));
    default:
      return std::unexpected(invalid_type(token, "u32"));
  }
}

Read<bool> to_bool(const Token& token) {
  if (token.kind != Token::Kind::boolean) return std::unexpected(invalid_type(token, "a boolean"));
  return token.boolean;
}

Read<std::string> read_text(const nlohmann::json& value) {
  // An array or object reaches to_text as a sequence or map token, so the fault reads "invalid
  // type: map, expected a string".
  Token token = token_of(value);
  return to_text(token);
}

Read<std::optional<std::string>> read_optional_text(const nlohmann::json& value) {
  Token token = token_of(value);
  return to_optional_text(token);
}

Read<std::uint32_t> read_u32(const nlohmann::json& value) {
  return to_u32(token_of(value));
}

Read<void> read_document(std::string_view text, Frame& top) {
  // nlohmann's lexer skips a leading byte-order mark; the program's documents must not have one.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(fault_at(text, 0, "a byte-order mark is not JSON"));
  // The whole text is searched, so a NUL after the top value is refused too, with its position.
  if (auto nul = nul_fault(text)) return std::unexpected(std::move(*nul));
  Events events(top);
  // sax_parse in its default strict mode refuses anything but whitespace after the top value, and
  // any handler that returns false stops it.
  if (Wide::sax_parse(text, &events)) return {};
  // The general text stands only when no handler recorded a fault.
  return std::unexpected(events.fault().value_or("invalid JSON document"));
}

Read<void> read_value(const nlohmann::json& value, Frame& top) {
  // Fresh Events for each call, so depth and skip counts start at zero and top's begin runs at the
  // value's first bracket.
  Events events(top);
  if (feed(value, events)) return {};
  return std::unexpected(events.fault().value_or("invalid value"));
}

}  // namespace marloch::json
