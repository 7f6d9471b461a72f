/*
 * Builds JSON text by appending to one string. Writer keeps a stack of open containers, each with
 * a count of what was written in it, so each key or value first writes the comma and, in pretty
 * style, the newline and indent its place needs. key() does that work for a member and sets a
 * flag, so the value after it adds nothing. append_quoted and shortest_f32 serve both the writer
 * and other callers.
 */
#include "json/writer.hpp"

#include <charconv>
#include <cmath>

#include "json/string_bytes.hpp"

namespace marloch::json {

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  // Runs of bytes that stand as they are ("/", DEL and UTF-8 bytes included) are copied at once.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // While eight bytes remain, they are tested at once. With no flagged byte the loop moves on by
    // eight (7 here plus the loop's step); otherwise it lands on the first flagged byte, which the
    // test below still checks. The last few bytes are checked one by one.
    if (i + 8 <= s.size()) {
      const std::uint64_t escapes = escape_bytes(eight_bytes(s.data() + i));
      if (escapes == 0) {
        i += 7;
        continue;
      }
      i += first_flagged_byte(escapes);
    }
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
  }
  // This appends the run after the last escaped byte, or the whole text when nothing was escaped.
  out.append(s.substr(plain));
  out.push_back('"');
}

std::string quoted(std::string_view s) {
  std::string out;
  append_quoted(out, s);
  return out;
}

std::string shortest_f32(float f) {
  if (!std::isfinite(f)) return "null";
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  std::string s(buf, end);
  // A whole number still reads as a float: 0 is written 0.0.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

void Writer::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

// A value right after key() adds nothing, since key() already wrote the comma and indent; a
// top-level value adds nothing either. In pretty style an item of a top-level array is indented
// two spaces, as levels_.size() is 1.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (level.count++ > 0) out_.push_back(',');
  if (style_ == Style::pretty) newline_indent(levels_.size());
}

Writer& Writer::key(std::string_view name) {
  Level& level = levels_.back();
  if (level.count++ > 0) out_.push_back(',');
  if (style_ == Style::pretty) newline_indent(levels_.size());
  append_quoted(out_, name);
  out_ += style_ == Style::pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

Writer& Writer::begin_object() {
  before_value();
  out_.push_back('{');
  levels_.push_back(Level{true});
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  levels_.push_back(Level{false});
  return *this;
}

// An empty container closes at once, giving {} or [] even in pretty style. Otherwise the bracket
// goes on its own line, indented to the enclosing level, which is read after the pop.
void Writer::close(char bracket) {
  bool had_members = levels_.back().count > 0;
  levels_.pop_back();
  if (style_ == Style::pretty && had_members) newline_indent(levels_.size());
  out_.push_back(bracket);
}

Writer& Writer::end_object() {
  close('}');
  return *this;
}

Writer& Writer::end_array() {
  close(']');
  return *this;
}

Writer& Writer::text(std::string_view s) {
  before_value();
  append_quoted(out_, s);
  return *this;
}

Writer& Writer::u64(std::uint64_t n) {
  before_value();
  // 20 digits hold the largest 64-bit value, 18446744073709551615.
  char digits[20];
  auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out_.append(digits, end);
  return *this;
}

Writer& Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::f32(float f) {
  before_value();
  out_ += shortest_f32(f);
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::raw(std::string_view json) {
  before_value();
  out_ += json;
  return *this;
}

}  // namespace marloch::json
