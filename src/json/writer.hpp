// Writes JSON text exactly: keys in the order they are written, compact (no whitespace at all) or
// pretty (two spaces per level, "key": value), texts escaped as the records' files expect and
// 32-bit floats in their shortest round-trip form.
#pragma once
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marloch::json {

class Writer {
 public:
  enum class Style { compact, pretty };
  explicit Writer(Style style = Style::compact) : style_(style) {
    // Most documents are one short record; this spares them growing step by step.
    out_.reserve(128);
    levels_.reserve(4);
  }

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);
  Writer& text(std::string_view s);
  Writer& u64(std::uint64_t n);
  Writer& boolean(bool b);
  Writer& f32(float f);
  Writer& null();
  Writer& raw(std::string_view json);  // an already written JSON value

  // A member of the open object: its key and value in one call.
  Writer& field(std::string_view name, std::string_view s) { return key(name).text(s); }
  template <std::same_as<std::optional<std::string>> Optional>  // exact, so a string is no optional
  Writer& field(std::string_view name, const Optional& s) {
    key(name);
    return s ? text(*s) : null();  // an absent optional is written as null
  }
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) Writer& field(std::string_view name, T n) { return key(name).u64(n); }
  template <std::same_as<bool> B>
  Writer& field(std::string_view name, B b) {
    return key(name).boolean(b);
  }
  template <std::same_as<float> F>
  Writer& field(std::string_view name, F f) {
    return key(name).f32(f);
  }

  // Room for `bytes` of text, for a caller that knows about how long its document is.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void close(char bracket);
  void newline_indent(std::size_t depth);

  struct Level {
    bool object;
    std::size_t count = 0;
  };
  Style style_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

void append_quoted(std::string& out, std::string_view s);
std::string quoted(std::string_view s);
std::string shortest_f32(float f);  // "0.0", "1.5"; a non-finite value gives "null"

}  // namespace marloch::json
