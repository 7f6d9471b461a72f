// Typed reading of a Value with the strict rules every record shares. Each reader returns the
// value or the text of the first fault, worded as "invalid type: null, expected a string".
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace marloch::json {

template <class T>
using Read = std::expected<T, std::string>;

// Binds `var` to the result of a Read-returning expression, or returns its fault from the caller.
#define MARLOCH_TRY(var, expr) \
  auto var = (expr);           \
  if (!var) return std::unexpected(std::move(var.error()))

Read<std::string> read_text(const Value& v);
Read<std::optional<std::string>> read_optional_text(const Value& v);  // null means none
Read<std::uint64_t> read_u64(const Value& v);
Read<std::uint32_t> read_u32(const Value& v);
Read<bool> read_bool(const Value& v);

std::string invalid_type(const Value& v, std::string_view expected);

struct Field {
  std::string_view name;
  bool required;
  // The record has its own value for this field when it is left out: the key may be missing and
  // the array form may end before it. Its pointer is then nullptr. Implies not required.
  bool defaulted = false;
};

// One pointer per field of a record, in declared order; records have at most eight fields.
using FieldValues = std::array<const Value*, 8>;

// Finds the fields of record `record` (as in "struct PatchFile") in its object or array form.
// Returns one pointer per field in declared order; a missing optional key reads as null, a left
// out defaulted field as nullptr. The array form holds every field up to the last one that is not
// defaulted. Rejects: another JSON type, an array of the wrong length, a repeated field key, a
// missing required key. Keys that name no field are skipped.
Read<FieldValues> record_fields(const Value& v, std::string_view record, std::initializer_list<Field> fields);
// The same for a tree that is read once, so that the record's texts can be moved out of it with
// take_text: every record then costs one copy of each text fewer.
Read<std::array<Value*, 8>> record_fields(Value& v, std::string_view record,
                                          std::initializer_list<Field> fields);
Read<std::string> take_text(Value& v);
Read<std::optional<std::string>> take_optional_text(Value& v);  // null means none

// Reads a defaulted field found by record_fields: `fallback` when it was left out.
template <class T>
Read<T> read_or(const Value* v, Read<T> (*read)(const Value&), T fallback) {
  if (!v) return fallback;
  return read(*v);
}

// Reads a top-level JSON array with `read_item` for each element (a mutable tree lets `read_item`
// move its texts out).
template <class V, class F>
auto read_list(V& v, F read_item) -> Read<std::vector<typename decltype(read_item(v))::value_type>> {
  using Item = typename decltype(read_item(v))::value_type;
  if (v.kind != Value::Kind::array) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<Item> out;
  out.reserve(v.items.size());
  for (auto& item : v.items) {
    auto r = read_item(item);
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace marloch::json
