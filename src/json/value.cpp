/*
 * Turns JSON text into the project's Value tree along two paths. parse_strict rejects a byte-order
 * mark and NUL bytes, then runs StrictParser, which reads without recursion using a stack of open
 * containers. It collects elements in shared vectors until each closing bracket, and can pass the
 * elements of one chosen array or object to the caller's Elements callback instead of storing
 * them. parse_document uses nlohmann's SAX parser instead, with LimitedDom enforcing the same
 * max_depth, and from_dom converts such a tree to a Value. Faults are single strings carrying a
 * line and column built by at(), and describe names a value for such messages.
 */
#include "json/value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "json/string_bytes.hpp"
#include "platform/text.hpp"

namespace marloch::json {
namespace {

// nlohmann's texts without their "[json.exception.parse_error.101] " prefix; the rest names line and
// column.
std::string without_prefix(std::string_view what) {
  // If no "] " appears, the whole text is kept; otherwise everything after it is kept, so "[x]
  // bad" gives "bad".
  auto bracket = what.find("] ");
  return std::string(bracket == std::string_view::npos ? what : what.substr(bracket + 2));
}

// Lines and columns both count from 1.
std::string at(std::size_t line, std::size_t column, std::string_view what) {
  return fmt::format("syntax error at line {}, column {}: {}", line, column, what);
}

// Reads a whole document into a Value. Our own reader rather than nlohmann's: it keeps repeated keys
// and the text of big integers, limits the nesting, takes a number too large for a double as a value
// like any other (only a record field that wants a number rejects it), runs without recursion, and
// copies runs of plain string bytes at once, which makes the large manifests quick to read.
class StrictParser {
 public:
  StrictParser(std::string_view text, const Elements* elements) : text_(text), elements_(elements) {}

  // Each pass of the outer loop starts one value: a bracket pushes an Open frame, and a scalar is
  // placed at once. The inner loop then consumes commas and closing brackets until the next value
  // begins or the root is complete, so nesting costs room in open_ rather than call stack.
  std::expected<Value, std::string> parse() {
    Value root;
    std::string key;  // the key of the member being read
    while (true) {
      skip_white_space();
      if (at_ < text_.size() && (text_[at_] == '[' || text_[at_] == '{')) {
        // Checked before the push, so at most max_depth containers are ever open; the fault is
        // reported at the bracket itself.
        if (open_.size() == max_depth) return fault(too_deep_text());
        const bool array = text_[at_++] == '[';
        // The enclosing member's key moves into the frame, which frees `key` for this container's
        // own member keys; close moves it back.
        open_.push_back({array ? Value::Kind::array : Value::Kind::object,
                         array ? items_.size() : members_.size(), std::move(key)});
        skip_white_space();
        // An empty container closes at once and then falls through to the separator loop like any
        // finished value.
        if (at_ < text_.size() && text_[at_] == (array ? ']' : '}')) {
          ++at_;
          if (!close(root, key)) return std::unexpected(problem_);
        } else {
          // A non-empty object must start with a key; `continue` then reads its first value.
          if (!array && !read_key(key)) return fault_here("object key");
          continue;
        }
      } else {
        Value value;
        if (!read_scalar(value)) return fault_here("value");
        // place fails only when the Elements callback returns a fault.
        if (!place(root, std::move(value), key)) return std::unexpected(problem_);
      }
      // After a value: separators and closing brackets up to the next value or the end.
      while (true) {
        skip_white_space();
        if (open_.empty()) {
          // Anything but white space after the root, such as the second value in "1 2", is
          // rejected here.
          if (at_ != text_.size()) return fault(fmt::format("unexpected {}; expected end of input", here()));
          return root;
        }
        const bool array = open_.back().kind == Value::Kind::array;
        if (at_ < text_.size() && text_[at_] == ',') {
          ++at_;
          // In an object the next key is read right after the comma, so `key` holds it when that
          // member's value is placed.
          if (!array && !read_key(key)) return fault_here("object key");
          break;
        }
        // Covers both a missing separator and input that ends while containers are still open.
        if (at_ >= text_.size() || text_[at_] != (array ? ']' : '}'))
          return fault(fmt::format("unexpected {}; expected ',' or '{}'", here(), array ? ']' : '}'));
        ++at_;
        // Closing may complete the parent too; the loop goes on, so "]]}" closes three levels in
        // turn.
        if (!close(root, key)) return std::unexpected(problem_);
      }
    }
  }

 private:
  // An array or object being read. Its elements wait at the end of items_ or members_ from `first`
  // on, and move into it at its closing bracket, so each container gets one allocation of its size.
  struct Open {
    Value::Kind kind;
    std::size_t first;
    std::string key;  // its key in the enclosing object
  };

  // Whether the values read now are elements that the caller takes one by one.
  bool handed_over() const {
    if (!elements_) return false;
    // With an empty key, the elements are the items of the root array; otherwise they are the
    // members of the object stored under that key in a root object, and only at exactly that
    // depth.
    if (elements_->key.empty()) return open_.size() == 1 && open_[0].kind == Value::Kind::array;
    return open_.size() == 2 && open_[0].kind == Value::Kind::object &&
           open_[1].kind == Value::Kind::object && open_[1].key == elements_->key;
  }

  bool place(Value& root, Value&& value, std::string& key) {
    if (open_.empty()) {
      root = std::move(value);
    } else if (handed_over()) {
      // The callback takes the key and value; a fault it returns becomes the parse fault.
      if (auto fault = elements_->take(std::move(key), std::move(value))) {
        problem_ = std::move(*fault);
        return false;
      }
    } else if (open_.back().kind == Value::Kind::array) {
      items_.push_back(std::move(value));
    } else {
      // Repeated keys are kept as separate members in reading order.
      members_.emplace_back(std::move(key), std::move(value));
    }
    return true;
  }

  bool close(Value& root, std::string& key) {
    // The frame is popped before handed_over is asked, so the answer concerns the container being
    // closed rather than its contents.
    Open open = std::move(open_.back());
    open_.pop_back();
    // An element handed over is done with once taken, so each one reuses the same Value and the
    // storage of its members: a document of many records does not allocate a container per record.
    Value fresh;
    Value& value = handed_over() ? handed_over_element_ : fresh;
    value.kind = open.kind;
    if (open.kind == Value::Kind::array) {
      // Moving the tail from `first` into the container and then truncating leaves the shared
      // vector as it was before the container opened. For example, with 3 outer items and 2 inner
      // ones and first = 3, the inner array gets 2 and items_ goes back to 3.
      value.items.assign(std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(open.first)),
                         std::make_move_iterator(items_.end()));
      items_.resize(open.first);
      // The other list is cleared because handed_over_element_ may still hold elements of the
      // other kind from the previous element.
      value.members.clear();
    } else {
      value.members.assign(
          std::make_move_iterator(members_.begin() + static_cast<std::ptrdiff_t>(open.first)),
          std::make_move_iterator(members_.end()));
      members_.resize(open.first);
      value.items.clear();
    }
    // Restores the key under which this container sits, for place.
    key = std::move(open.key);
    return place(root, std::move(value), key);
  }

  void skip_white_space() {
    while (at_ < text_.size()) {
      char c = text_[at_];
      // Only the four JSON white-space bytes are skipped.
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++at_;
    }
  }

  // Reads `"key":` into `key`.
  bool read_key(std::string& key) {
    skip_white_space();
    // read_string steps past the opening quote without looking, so the quote is checked here
    // first.
    if (at_ >= text_.size() || text_[at_] != '"' || !read_string(key)) return false;
    skip_white_space();
    if (at_ >= text_.size() || text_[at_] != ':') return false;
    ++at_;
    return true;
  }

  bool read_scalar(Value& v) {
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '"':
        v.kind = Value::Kind::string;
        // The quote is not consumed here; read_string skips it.
        return read_string(v.text);
      case 't':
        v.kind = Value::Kind::boolean;
        v.boolean = true;
        return read_literal("true");
      case 'f':
        v.kind = Value::Kind::boolean;
        return read_literal("false");
      case 'n':
        return read_literal("null");
      case '-':
      case '0' ... '9':
        return read_number(v);
      default:
        return false;
    }
  }

  bool read_literal(std::string_view literal) {
    // substr stops at the end of the text, so a cut-off literal like "tru" simply fails the
    // comparison.
    if (text_.substr(at_, literal.size()) != literal) {
      problem_ = "invalid literal";
      return false;
    }
    at_ += literal.size();
    return true;
  }

  bool read_number(Value& v) {
    const std::size_t start = at_;
    auto digits = [&] {
      std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ > from;
    };
    auto next_is = [&](std::string_view chars) {
      return at_ < text_.size() && chars.find(text_[at_]) != std::string_view::npos;
    };
    // The grammar is an optional minus, then a single 0 or a run of digits, then an optional
    // fraction and exponent. A leading 0 is taken alone, so in "01" the "1" is left for the
    // separator loop to reject.
    const bool negative = next_is("-");
    if (negative) ++at_;
    if (next_is("0")) {
      ++at_;
    } else if (!digits()) {
      problem_ = "invalid number";
      return false;
    }
    bool integral = true;
    if (next_is(".")) {
      ++at_;
      integral = false;
      if (!digits()) {
        problem_ = "invalid number; expected digit after '.'";
        return false;
      }
    }
    if (next_is("eE")) {
      ++at_;
      integral = false;
      if (next_is("+-")) ++at_;
      if (!digits()) {
        problem_ = "invalid number; expected digit after exponent sign";
        return false;
      }
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    // from_chars reads the whole text, minus included, into int64; "-9223372036854775809" does not
    // fit and becomes big_integer.
    if (integral && negative) {
      v.kind = Value::Kind::negative_integer;
      if (std::from_chars(first, last, v.negative_integer).ec == std::errc()) return true;
    } else if (integral) {
      v.kind = Value::Kind::unsigned_integer;
      // Values up to 18446744073709551615 fit; one more falls through to big_integer.
      if (std::from_chars(first, last, v.unsigned_integer).ec == std::errc()) return true;
    }
    // Beyond 64 bits, or not an integer: the text is kept for the fault that names it. A value beyond
    // a double is infinite, which only a field that wants a number would ever look at.
    v.kind = integral ? Value::Kind::big_integer : Value::Kind::floating;
    // The text is kept for both big integers and floating values; describe prints it.
    v.text.assign(first, last);
    // On result_out_of_range the value is set to infinity with the sign of the text, so "1e400"
    // gives HUGE_VAL.
    if (std::from_chars(first, last, v.floating).ec == std::errc::result_out_of_range) {
      v.floating = first[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    }
    return true;
  }

  // Each pass of the outer loop copies one run of plain bytes, then handles the byte that stopped
  // it: a closing quote, an escape or a control character.
  bool read_string(std::string& out) {
    ++at_;  // the opening quote
    out.clear();
    while (true) {
      const std::size_t start = at_;
      bool beyond_ascii = false;
      while (at_ < text_.size()) {
        // The word test needs eight readable bytes; near the end of the text, bytes are checked
        // one at a time.
        if (at_ + 8 <= text_.size()) {
          const std::uint64_t word = eight_bytes(text_.data() + at_);
          // Bytes with the high bit set also stop the word scan, so the byte loop can note them
          // for the UTF-8 check.
          const std::uint64_t stops = escape_bytes(word) | (word & high_bits);
          if (stops == 0) {
            at_ += 8;
            continue;
          }
          // Jumps to the first flagged byte, and the byte test below then decides. A non-ASCII
          // byte is stepped over, and scanning resumes word by word.
          at_ += first_flagged_byte(stops);
        }
        const auto byte = static_cast<unsigned char>(text_[at_]);
        if (byte == '"' || byte == '\\' || byte < 0x20) break;
        beyond_ascii |= byte >= 0x80;
        ++at_;
      }
      std::string_view run = text_.substr(start, at_ - start);
      // Validation runs only for a run holding a byte at or above 0x80, and run by run, since
      // escapes split a string into separate runs.
      if (beyond_ascii && !platform::is_valid_utf8(run)) {
        problem_ = "invalid string: ill-formed UTF-8 byte";
        return false;
      }
      out.append(run);
      // Reached when the text ends inside a string.
      if (at_ >= text_.size()) {
        problem_ = "invalid string: missing closing quote";
        return false;
      }
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        // A raw newline, for example, reports U+000A.
        problem_ = fmt::format("invalid string: control character U+{:04X} must be escaped",
                               static_cast<unsigned char>(c));
        return false;
      }
      // After the escape, the loop starts a new run at the current position.
      if (!read_escape(out)) return false;
    }
  }

  bool read_escape(std::string& out) {
    if (at_ >= text_.size()) {
      problem_ = "invalid string: missing closing quote";
      return false;
    }
    switch (text_[at_++]) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        problem_ = "invalid string: forbidden character after backslash";
        return false;
    }
    // Exactly four hex digits are required; from_chars stops early on a non-digit, so `end` must
    // land four bytes on, and "12G4" fails.
    auto code_unit = [&]() -> std::optional<char32_t> {
      if (at_ + 4 > text_.size()) return std::nullopt;
      unsigned value = 0;
      auto [end, ec] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, value, 16);
      if (ec != std::errc() || end != text_.data() + at_ + 4) return std::nullopt;
      at_ += 4;
      return static_cast<char32_t>(value);
    };
    auto unit = code_unit();
    if (!unit) {
      problem_ = "invalid string: '\\u' must be followed by 4 hex digits";
      return false;
    }
    char32_t code_point = *unit;
    // A low surrogate on its own is rejected.
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
      problem_ = "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF";
      return false;
    }
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      std::optional<char32_t> low;
      if (text_.substr(at_, 2) == "\\u") {
        at_ += 2;
        low = code_unit();
      }
      if (!low || *low < 0xDC00 || *low > 0xDFFF) {
        problem_ = "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF";
        return false;
      }
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
    }
    platform::append_utf8(out, code_point);
    return true;
  }

  // The character at the reading position, as a fault names it.
  std::string here() const {
    // Printable ASCII is shown quoted, as in "'x'"; other bytes are shown in hex, as in "byte
    // 0x0A".
    if (at_ >= text_.size()) return "end of input";
    const auto byte = static_cast<unsigned char>(text_[at_]);
    return byte < 0x20 || byte >= 0x7F ? fmt::format("byte 0x{:02X}", byte) : fmt::format("'{}'", text_[at_]);
  }

  // A fault of the value or key that starts at the reading position.
  std::unexpected<std::string> fault_here(std::string_view what) {
    // A specific reason recorded by a scalar or string read takes the place of the generic text.
    if (!problem_.empty()) return fault(problem_);
    return fault(fmt::format("unexpected {}; expected {}", here(), what));
  }

  std::unexpected<std::string> fault(std::string_view what) const {
    std::string_view before = text_.substr(0, std::min(at_, text_.size()));
    std::size_t line_start = before.rfind('\n');
    std::size_t column =
        line_start == std::string_view::npos ? before.size() + 1 : before.size() - line_start;
    return std::unexpected(at(std::ranges::count(before, '\n') + 1, column, what));
  }

  // A view into the caller's text, which must outlive the parser.
  std::string_view text_;
  const Elements* elements_;
  std::size_t at_ = 0;
  std::vector<Open> open_;  // innermost last
  // Pending elements of all open containers, stacked with the innermost at the end.
  std::vector<Value> items_;
  std::vector<Member> members_;
  Value handed_over_element_;  // the container last handed over (see close)
  std::string problem_;        // why the last scalar or string could not be read
};

// nlohmann's DOM builder with the nesting limit.
class LimitedDom : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
  // false turns off exceptions in the base, so errors arrive through parse_error and its return
  // value.
  explicit LimitedDom(nlohmann::json& root) : Base(root, false) {}

  // These hide the base members rather than override them; sax_parse calls them through its SAX
  // type parameter, so they take effect.
  bool start_object(std::size_t n) { return deeper() && Base::start_object(n); }
  bool end_object() { return shallower() && Base::end_object(); }
  bool start_array(std::size_t n) { return deeper() && Base::start_array(n); }
  bool end_array() { return shallower() && Base::end_array(); }
  // Keeps nlohmann's message without its prefix; returning false stops the parse.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = without_prefix(e.what());
    return false;
  }

  std::string error;

 private:
  bool deeper() {
    // Same limit as StrictParser: opening container number max_depth + 1 fails.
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

std::expected<Value, std::string> parse_strict(std::string_view text, const Elements* elements) {
  // nlohmann's lexer skips a leading byte-order mark; the records' documents must not have one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(at(1, 1, "a byte-order mark is not JSON"));
  // Checked before parsing, so a NUL is reported even where a syntax error comes earlier in the
  // text.
  if (auto nul = nul_fault(text)) return std::unexpected(std::move(*nul));
  return StrictParser(text, elements).parse();
}

std::expected<nlohmann::json, std::string> parse_document(std::string_view text) {
  if (auto nul = nul_fault(text)) return std::unexpected(std::move(*nul));
  nlohmann::json root;
  LimitedDom dom(root);
  // The strict flag requires the input to end after the value, and the last argument disallows
  // comments.
  if (!nlohmann::json::sax_parse(text, &dom, nlohmann::json::input_format_t::json, true, false)) {
    // Falls back to a generic text when the parse stopped without LimitedDom recording a reason.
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
      // Non-negative signed numbers become unsigned_integer, so a value's kind does not depend on
      // which number type nlohmann stored.
      if (n >= 0)
        return Value{.kind = Value::Kind::unsigned_integer,
                     .unsigned_integer = static_cast<std::uint64_t>(n)};
      return Value{.kind = Value::Kind::negative_integer, .negative_integer = n};
    }
    case T::number_float:
      // text is nlohmann's serialization of the double, not the source text.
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
      // Members come in nlohmann's object order, one per key, since its object holds each key
      // once.
      for (const auto& [k, v] : value.items()) out.members.push_back(Member{k, from_dom(v)});
      return out;
    }
    default:
      // Null and any other type give a default Value.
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
      // The string is re-escaped as a quoted JSON literal; with the replace handler, ill-formed
      // UTF-8 becomes U+FFFD instead of throwing.
      return nlohmann::json(value.text)
          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
          .insert(0, "string ");
    case Value::Kind::array:
      return "sequence";
    case Value::Kind::object:
      return "map";
  }
  // Reached only for a kind outside the enumerators above.
  return "value";
}

}  // namespace marloch::json
