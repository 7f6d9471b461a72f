// Strict reading of records by field name, from a document's text through nlohmann's SAX interface
// or from a value nlohmann has already parsed. Every reader returns the value or the text of the
// first fault, worded as "invalid type: null, expected a string" or "missing field `path`".
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "json/document.hpp"

namespace marloch::json {

template <class T>
using Read = std::expected<T, std::string>;

// Binds `var` to the result of a Read-returning expression, or returns its fault from the caller.
#define MARLOCH_TRY(var, expr) \
  auto var = (expr);           \
  if (!var) return std::unexpected(std::move(var.error()))

// One JSON value where a reader meets it: a scalar with its content, or the opening of an array or
// object, which only its kind describes.
struct Token {
  enum class Kind {
    null,
    boolean,
    unsigned_integer,
    negative_integer,
    big_integer,  // an integer beyond 64 bits
    floating,
    string,
    sequence,
    map
  };
  Kind kind = Kind::null;
  bool boolean = false;
  std::uint64_t unsigned_integer = 0;
  std::int64_t negative_integer = 0;
  std::string text{};  // a string's content, or the number's text for big_integer and floating
};

// How a value is named in a type-mismatch text: "integer `-1`", "string \"x\"", "map", ...
std::string describe(const Token& token);
std::string invalid_type(const Token& token, std::string_view expected);

// The field types of records and arguments; a string's text is moved out of the token.
Read<std::string> to_text(Token& token);
Read<std::optional<std::string>> to_optional_text(Token& token);  // null means none
Read<std::uint64_t> to_u64(const Token& token);
Read<std::uint32_t> to_u32(const Token& token);
Read<bool> to_bool(const Token& token);

// The same for a value nlohmann has parsed (a command's arguments).
Read<std::string> read_text(const nlohmann::json& value);
Read<std::optional<std::string>> read_optional_text(const nlohmann::json& value);
Read<std::uint32_t> read_u32(const nlohmann::json& value);

// What reads one array or object of a document, fed the events of its own level. A fault ends the
// whole reading. Nested arrays and objects get a frame of their own, or are skipped unread.
class Frame {
 public:
  virtual ~Frame() = default;
  // What the frame reads, as a type-mismatch text names it ("struct PatchFile", "a sequence").
  virtual std::string_view expected() const = 0;
  // Its own bracket opens: `array` for "[", else "{".
  virtual Read<void> begin(bool array) = 0;
  // The key of the member whose value comes next (objects only).
  virtual Read<void> key(std::string& key) = 0;
  // The next value is a scalar...
  virtual Read<void> scalar(Token& token) = 0;
  // ...or an array or object: the frame that reads it (begin is called next), or nullptr to skip it.
  virtual Read<Frame*> nested(bool array) = 0;
  // The frame that `nested` handed out has read its closing bracket.
  virtual Read<void> nested_done() { return {}; }
  // Its own closing bracket.
  virtual Read<void> end() = 0;
};

// Reads a whole document into `top`, which reads its one value: only JSON whitespace around it, no
// byte-order mark, no NUL byte, nesting within max_depth. A fault of the text is nlohmann's
// description, with line and column.
Read<void> read_document(std::string_view text, Frame& top);
// The same events from a value that nlohmann has parsed (a key it met twice is already reduced to
// its last value).
Read<void> read_value(const nlohmann::json& value, Frame& top);

// --- Records -------------------------------------------------------------------------------------

// Whether a record's field must be there. optional: the key may be missing or its value null (none).
// defaulted: the key may be missing, and the array form may end before the field; it then keeps the
// record's own default, but null is not a value for it.
enum class Presence { required, optional, defaulted };

template <class R>
struct Field {
  std::string_view name;
  Presence presence;
  Read<void> (*scalar)(R& record, Token& token);
  // For a field that holds an array or object: the frame that reads it, made in `storage`.
  Frame* (*nested)(R& record, std::unique_ptr<Frame>& storage) = nullptr;
};

// A record's name as faults give it ("struct PatchFile") and its fields in declared order, which is
// the order of the array form.
template <class R>
struct RecordType {
  std::string_view name;
  std::span<const Field<R>> fields;
};

template <class R, std::size_t N>
struct Record {
  std::string_view name;
  std::array<Field<R>, N> fields;
  constexpr operator RecordType<R>() const { return {name, fields}; }
};

namespace detail {

template <class R, class T>
R record_of(T R::*);
template <class R, class T>
T type_of(T R::*);

template <class T>
Read<T> convert(Token& token) {
  if constexpr (std::is_same_v<T, std::string>) {
    return to_text(token);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return to_optional_text(token);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return to_u64(token);
  } else if constexpr (std::is_same_v<T, bool>) {
    return to_bool(token);
  } else {
    static_assert(sizeof(T) == 0, "no reader for this field type");
  }
}

template <auto member>
Read<void> set(decltype(record_of(member))& record, Token& token) {
  auto value = convert<decltype(type_of(member))>(token);
  if (!value) return std::unexpected(std::move(value.error()));
  record.*member = std::move(*value);
  return {};
}

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

}  // namespace detail

// A field read into `member`: optional when the member is a std::optional, else required (or
// `presence` as given).
template <auto member>
constexpr Field<decltype(detail::record_of(member))> field(std::string_view name) {
  using T = decltype(detail::type_of(member));
  return {name, detail::is_optional<T> ? Presence::optional : Presence::required, &detail::set<member>};
}
template <auto member>
constexpr Field<decltype(detail::record_of(member))> field(std::string_view name, Presence presence) {
  return {name, presence, &detail::set<member>};
}

template <class R, class... F>
constexpr Record<R, sizeof...(F)> record(std::string_view name, F... fields) {
  static_assert(sizeof...(F) <= 32);
  return {name, {fields...}};
}

// "duplicate field `path`", "missing field `path`",
// "invalid length 3, expected struct PatchFile with 4 elements"
std::string duplicate_field_text(std::string_view key);
std::string missing_field_text(std::string_view name);
std::string invalid_length_text(std::size_t length, std::string_view record, std::size_t fields);

// Reads one record in its object form (members in any order, unknown keys skipped with whatever
// value they hold, a field key twice refused) or its array form (the fields' values in declared
// order, exactly as many as there are fields, but for defaulted fields at its end).
template <class R>
class RecordFrame final : public Frame {
 public:
  explicit RecordFrame(RecordType<R> type) : type_(type) {}

  R& value() { return value_; }

  std::string_view expected() const override { return type_.name; }

  Read<void> begin(bool array) override {
    value_ = R{};
    array_ = array;
    seen_ = 0;
    count_ = 0;
    current_ = none;
    return {};
  }

  Read<void> key(std::string& key) override {
    current_ = none;
    for (std::size_t i = 0; i < type_.fields.size(); ++i) {
      if (type_.fields[i].name != key) continue;
      if (seen_ & (1u << i)) return std::unexpected(duplicate_field_text(key));
      seen_ |= 1u << i;
      current_ = i;
      break;
    }
    return {};
  }

  Read<void> scalar(Token& token) override {
    const std::size_t i = next_place();
    if (i == none) return {};  // a key that names no field, or beyond the array form's fields
    return type_.fields[i].scalar(value_, token);
  }

  Read<Frame*> nested(bool array) override {
    const std::size_t i = next_place();
    if (i == none) return nullptr;
    const Field<R>& field = type_.fields[i];
    if (!field.nested) {
      Token token{.kind = array ? Token::Kind::sequence : Token::Kind::map};
      auto refused = field.scalar(value_, token);
      return std::unexpected(std::move(refused.error()));
    }
    return field.nested(value_, nested_storage_);
  }

  Read<void> end() override {
    if (array_) {
      std::size_t shortest = 0;
      for (std::size_t i = 0; i < type_.fields.size(); ++i) {
        if (type_.fields[i].presence != Presence::defaulted) shortest = i + 1;
      }
      if (count_ < shortest || count_ > type_.fields.size())
        return std::unexpected(invalid_length_text(count_, type_.name, type_.fields.size()));
      return {};
    }
    for (std::size_t i = 0; i < type_.fields.size(); ++i) {
      if (!(seen_ & (1u << i)) && type_.fields[i].presence == Presence::required)
        return std::unexpected(missing_field_text(type_.fields[i].name));
    }
    return {};
  }

 private:
  static constexpr std::size_t none = SIZE_MAX;

  // The field the next value belongs to, or none.
  std::size_t next_place() {
    if (!array_) return current_;
    const std::size_t i = count_++;
    return i < type_.fields.size() ? i : none;
  }

  RecordType<R> type_;
  R value_{};
  bool array_ = false;
  std::uint32_t seen_ = 0;  // object form: the fields whose key has been read
  std::size_t count_ = 0;   // array form: the values read
  std::size_t current_ = none;
  std::unique_ptr<Frame> nested_storage_;
};

// A JSON array of records, each appended to `out` as soon as it is read: a long list never stands in
// memory as a tree.
template <class R>
class ListFrame final : public Frame {
 public:
  ListFrame(RecordType<R> type, std::vector<R>& out) : record_(type), out_(out) {}

  std::string_view expected() const override { return "a sequence"; }
  Read<void> begin(bool array) override {
    if (!array) return std::unexpected(invalid_type(Token{.kind = Token::Kind::map}, expected()));
    return {};
  }
  Read<void> key(std::string&) override { return {}; }
  Read<void> scalar(Token& token) override {
    return std::unexpected(invalid_type(token, record_.expected()));
  }
  Read<Frame*> nested(bool) override { return &record_; }
  Read<void> nested_done() override {
    out_.push_back(std::move(record_.value()));
    return {};
  }
  Read<void> end() override { return {}; }

 private:
  RecordFrame<R> record_;
  std::vector<R>& out_;
};

// A JSON object whose member values are records, put into `out` under their keys; a key met twice
// keeps its last value.
template <class R>
class MapFrame final : public Frame {
 public:
  MapFrame(RecordType<R> type, std::unordered_map<std::string, R>& out) : record_(type), out_(out) {}

  std::string_view expected() const override { return "a map"; }
  Read<void> begin(bool array) override {
    if (array) return std::unexpected(invalid_type(Token{.kind = Token::Kind::sequence}, expected()));
    return {};
  }
  Read<void> key(std::string& key) override {
    key_ = std::move(key);
    return {};
  }
  Read<void> scalar(Token& token) override {
    return std::unexpected(invalid_type(token, record_.expected()));
  }
  Read<Frame*> nested(bool) override { return &record_; }
  Read<void> nested_done() override {
    out_.insert_or_assign(std::move(key_), std::move(record_.value()));
    return {};
  }
  Read<void> end() override { return {}; }

 private:
  RecordFrame<R> record_;
  std::unordered_map<std::string, R>& out_;
  std::string key_;
};

// A field whose value is a map of `type` records: `type` is a Record object of static storage.
template <auto member, const auto& type>
constexpr Field<decltype(detail::record_of(member))> map_field(std::string_view name) {
  using R = decltype(detail::record_of(member));
  using Entry = typename decltype(detail::type_of(member))::mapped_type;
  return {name, Presence::required,
          [](R&, Token& token) -> Read<void> { return std::unexpected(invalid_type(token, "a map")); },
          [](R& record, std::unique_ptr<Frame>& storage) -> Frame* {
            storage = std::make_unique<MapFrame<Entry>>(type, record.*member);
            return storage.get();
          }};
}

// One whole document that is a single record.
template <class R>
Read<R> read_record(std::string_view text, RecordType<R> type) {
  RecordFrame<R> frame(type);
  if (auto read = read_document(text, frame); !read) return std::unexpected(std::move(read.error()));
  return std::move(frame.value());
}

// One whole document that is an array of records; `expected` records make room up front.
template <class R>
Read<std::vector<R>> read_list(std::string_view text, RecordType<R> type, std::size_t expected = 0) {
  std::vector<R> records;
  records.reserve(expected);
  ListFrame<R> frame(type, records);
  if (auto read = read_document(text, frame); !read) return std::unexpected(std::move(read.error()));
  return records;
}

template <class R>
Read<std::vector<R>> read_list(const nlohmann::json& value, RecordType<R> type) {
  std::vector<R> records;
  ListFrame<R> frame(type, records);
  if (auto read = read_value(value, frame); !read) return std::unexpected(std::move(read.error()));
  return records;
}

}  // namespace marloch::json
