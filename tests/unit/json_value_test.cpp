// The strict reader against nlohmann's own parser: the same values for every valid document, a fault
// for every invalid one.
#include "json/value.hpp"
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace marloch::json {
namespace {

// Turns the reader's Value into nlohmann's DOM so one equality compares both parsers; big_integer
// gives its floating value because nlohmann holds an integer past the 64-bit ranges as a double.
nlohmann::json as_dom(const Value& v) {
  switch (v.kind) {
    case Value::Kind::null:
      return nullptr;
    case Value::Kind::boolean:
      return v.boolean;
    case Value::Kind::unsigned_integer:
      return v.unsigned_integer;
    case Value::Kind::negative_integer:
      return v.negative_integer;
    case Value::Kind::big_integer:
    case Value::Kind::floating:
      return v.floating;
    case Value::Kind::string:
      return v.text;
    case Value::Kind::array: {
      nlohmann::json out = nlohmann::json::array();
      for (const Value& item : v.items) out.push_back(as_dom(item));
      return out;
    }
    case Value::Kind::object: {
      nlohmann::json out = nlohmann::json::object();
      // operator[] assigns, so a repeated key would keep only its last value here; none of the
      // compared documents repeats one.
      for (const Member& m : v.members) out[m.key] = as_dom(m.value);
      return out;
    }
  }
  // Reached only if kind holds a value outside the listed enumerators.
  return nullptr;
}

TEST(ParseStrict, ReadsWhatNlohmannReads) {
  // The integers sit on both edges of the 64-bit unsigned and signed ranges, one inside and one
  // just past each, so each integer kind and the big_integer fallback are compared.
  const char* documents[] = {
      "0",
      "-0",
      "7",
      "-7",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "1.5",
      "-1.5e-3",
      "1E+2",
      "0.0",

      "true",
      "false",
      "null",
      "\"\"",
      R"("a\"b\\c\/d\b\f\n\r\t")",
      R"("\u00e9\u20AC\ud83d\ude00")",
      "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
      "[]",
      "{}",
      " [ 1 , [ ] , { } , \"x\" ] ",
      R"({"a":{"b":[1,{"c":null}]},"d":"e"})",
      "\t\r\n[1]\n",
  };
  for (const char* document : documents) {
    auto ours = parse_strict(document);
    // ASSERT ends the test at the first refusal, so *ours below is never read from a failed
    // result.
    ASSERT_TRUE(ours) << document << ": " << ours.error();
    EXPECT_EQ(as_dom(*ours), nlohmann::json::parse(document)) << document;
  }
}

TEST(ParseStrict, RefusesWhatIsNotJson) {
  const char* documents[] = {
      "",
      " ",
      "01",
      "1.",
      ".5",
      "-",
      "+1",
      "1e",
      "1e+",
      "tru",
      "nul",
      "True",
      "[1 2]",
      "[1,]",
      "[,]",
      "{\"a\" 1}",
      "{\"a\":}",
      "{1:2}",
      "{\"a\":1,}",
      "[",
      "{",
      "\"abc",
      "\"a\x01\"",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "\"\xC3\"",
      "\"\xED\xA0\x80\"",
      "\"\xFF\"",
      "[]]",
      "1 2",
      "'a'",
  };
  for (const char* document : documents) {
    auto ours = parse_strict(document);
    EXPECT_FALSE(ours) << document;
    if (!ours) {
      EXPECT_TRUE(ours.error().starts_with("syntax error at line 1, column ")) << ours.error();
    }
    // With a null callback and exceptions turned off, nlohmann returns a discarded value instead
    // of throwing, so its refusal is checked without try/catch.
    EXPECT_TRUE(nlohmann::json::parse(document, nullptr, false).is_discarded()) << document;
  }
}

// Plain runs are read and written eight bytes at a time; every byte that needs care must be seen at
// every place in such a run.
TEST(ParseStrict, StringsRoundTripWithEverySpecialByteAtEveryOffset) {
  // The NUL is built with std::string(1, '\0') because the literal "\0" would give an empty
  // std::string.
  const std::string specials[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "\xC3\xA9", "/"};
  for (const std::string& special : specials) {
    for (std::size_t offset = 0; offset < 20; ++offset) {
      // Each text is the special plus 19 other bytes, so over offsets 0 to 19 the special takes
      // every position in the first and second eight-byte runs and in the short tail after them.
      std::string text = std::string(offset, 'a') + special + std::string(19 - offset, 'b');
      std::string written = json::quoted(text);
      EXPECT_EQ(nlohmann::json::parse(written), text) << written;
      auto read = parse_strict(written);
      ASSERT_TRUE(read) << written << ": " << read.error();
      EXPECT_EQ(read->text, text) << written;
    }
  }
  // Twelve plain bytes before the bad one put it inside a run rather than at its start, and both
  // an invalid UTF-8 byte and a raw control byte must still be refused there.
  EXPECT_FALSE(parse_strict("\"" + std::string(12, 'a') + "\xFF" + std::string(12, 'b') + "\""));
  EXPECT_FALSE(parse_strict("\"" + std::string(12, 'a') + "\x01" + std::string(12, 'b') + "\""));
}

TEST(ParseStrict, KeepsRepeatedKeysAndTheTextOfBigNumbers) {
  // The repeated key stays as two members in source order, and numbers beyond what a 64-bit
  // integer or a finite double can hold keep their source text.
  auto doc = parse_strict(R"({"a":1,"a":18446744073709551616,"b":1e400})");
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->members.size(), 3u);
  EXPECT_EQ(doc->members[0].value.unsigned_integer, 1u);
  EXPECT_EQ(doc->members[1].value.kind, Value::Kind::big_integer);
  EXPECT_EQ(doc->members[1].value.text, "18446744073709551616");
  EXPECT_EQ(doc->members[2].value.kind, Value::Kind::floating);
  EXPECT_EQ(doc->members[2].value.text, "1e400");
}

TEST(ParseStrict, FaultsNameTheirLineAndColumn) {
  EXPECT_EQ(parse_strict("[1,\n  x]").error(),
            "syntax error at line 2, column 3: unexpected 'x'; expected value");
  EXPECT_EQ(parse_strict("[1] 2").error(),
            "syntax error at line 1, column 5: unexpected '2'; expected end of input");
}

}  // namespace
}  // namespace marloch::json
