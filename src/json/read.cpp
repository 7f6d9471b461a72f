#include "json/read.hpp"

#include <cassert>
#include <utility>

#include <fmt/format.h>

namespace marloch::json {

std::string invalid_type(const Value& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

Read<std::string> read_text(const Value& v) {
  if (v.kind != Value::Kind::string) return std::unexpected(invalid_type(v, "a string"));
  return v.text;
}

Read<std::string> take_text(Value& v) {
  if (v.kind != Value::Kind::string) return std::unexpected(invalid_type(v, "a string"));
  return std::move(v.text);
}

Read<std::optional<std::string>> take_optional_text(Value& v) {
  if (v.kind == Value::Kind::null) return std::optional<std::string>();
  if (v.kind != Value::Kind::string) return std::unexpected(invalid_type(v, "a string"));
  return std::optional<std::string>(std::move(v.text));
}

Read<std::optional<std::string>> read_optional_text(const Value& v) {
  if (v.kind == Value::Kind::null) return std::optional<std::string>();
  if (v.kind != Value::Kind::string) return std::unexpected(invalid_type(v, "a string"));
  return std::optional<std::string>(v.text);
}

Read<std::uint64_t> read_u64(const Value& v) {
  switch (v.kind) {
    case Value::Kind::unsigned_integer:
      return v.unsigned_integer;
    case Value::Kind::negative_integer:
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected u64", v.negative_integer));
    case Value::Kind::big_integer:
      return std::unexpected(
          fmt::format("invalid value: integer `{}`, expected u64 (number out of range)", v.text));
    default:
      return std::unexpected(invalid_type(v, "u64"));
  }
}

Read<std::uint32_t> read_u32(const Value& v) {
  switch (v.kind) {
    case Value::Kind::unsigned_integer:
      if (v.unsigned_integer <= UINT32_MAX) return static_cast<std::uint32_t>(v.unsigned_integer);
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", v.unsigned_integer));
    case Value::Kind::negative_integer:
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", v.negative_integer));
    case Value::Kind::big_integer:
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected u32", v.text));
    default:
      return std::unexpected(invalid_type(v, "u32"));
  }
}

Read<bool> read_bool(const Value& v) {
  if (v.kind != Value::Kind::boolean) return std::unexpected(invalid_type(v, "a boolean"));
  return v.boolean;
}

Read<FieldValues> record_fields(const Value& v, std::string_view record,
                                std::initializer_list<Field> fields) {
  FieldValues found{};
  assert(fields.size() <= found.size());
  if (v.kind == Value::Kind::array) {
    std::size_t shortest = 0, i = 0;
    for (const Field& f : fields) {
      ++i;
      if (!f.defaulted) shortest = i;
    }
    if (v.items.size() < shortest || v.items.size() > fields.size()) {
      return std::unexpected(fmt::format("invalid length {}, expected {} with {} element{}", v.items.size(),
                                         record, fields.size(), fields.size() == 1 ? "" : "s"));
    }
    for (std::size_t k = 0; k < v.items.size(); ++k) found[k] = &v.items[k];
    return found;
  }
  if (v.kind != Value::Kind::object) return std::unexpected(invalid_type(v, record));
  for (const Member& m : v.members) {
    std::size_t i = 0;
    for (const Field& f : fields) {
      if (f.name == m.key) break;
      ++i;
    }
    if (i == fields.size()) continue;
    if (found[i]) return std::unexpected(fmt::format("duplicate field `{}`", m.key));
    found[i] = &m.value;
  }
  static const Value absent;  // null
  std::size_t i = 0;
  for (const Field& f : fields) {
    if (!found[i]) {
      if (f.required) return std::unexpected(fmt::format("missing field `{}`", f.name));
      if (!f.defaulted) found[i] = &absent;
    }
    ++i;
  }
  return found;
}

Read<std::array<Value*, 8>> record_fields(Value& v, std::string_view record,
                                          std::initializer_list<Field> fields) {
  auto found = record_fields(std::as_const(v), record, fields);
  if (!found) return std::unexpected(std::move(found.error()));
  // The pointers lead into `v`, or to the shared null of an absent optional field, which the take
  // functions leave as it is (they move only a string's text).
  std::array<Value*, 8> fields_of_v{};
  for (std::size_t i = 0; i < fields.size(); ++i) fields_of_v[i] = const_cast<Value*>((*found)[i]);
  return fields_of_v;
}

}  // namespace marloch::json
