// Reading and writing rules of the synchronisation records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "download/records.hpp"

namespace marloch::download {
namespace {

using ::testing::HasSubstr;

// The rows fix the manifest form: an array of entries, each either an object with path, url, size
// and an optional hash in any order, or an array of exactly those four. Unknown keys are skipped
// whatever they hold, while a repeated known key is refused. size must be a plain integer from 0
// to 18446744073709551615, so 1.0, 1e3, -1, strings and null all fail.
struct ManifestCase {
  const char* name;
  // A byte-order mark, a form feed or a NUL anywhere is refused. The NUL is reported by line and
  // column counted from 1, so "[]\0" reports column 3.
  std::string_view document;
  const char* fault;  // nullptr: accepted
};

// Each row is one whole patch manifest; a fault names a substring of the reader's description.
const ManifestCase manifest_cases[] = {
    {"empty array", "[]", nullptr},
    {"whitespace around", " \t\r\n[]\n ", nullptr},
    {"object form", R"([{"path":"Data/patch-Z.MPQ","url":"u","size":5,"hash":"ab"}])", nullptr},
    {"members in any order", R"([{"size":5,"hash":null,"url":"u","path":"p"}])", nullptr},
    {"hash missing", R"([{"path":"p","url":"u","size":5}])", nullptr},
    {"unknown keys skipped with any value",
     R"([{"path":"p","sha1":{"a":[1,{"b":null}]},"url":"u","size":5,"x":[]}])", nullptr},
    {"unknown key repeated", R"([{"path":"p","x":1,"x":2,"url":"u","size":5}])", nullptr},
    {"unknown key beyond a double", R"([{"path":"p","x":1e400,"url":"u","size":5,"y":-1e400}])", nullptr},
    {"size beyond a double", R"([{"path":"p","url":"u","size":1e400}])", "floating point `1e400`"},
    {"array form", R"([["p","u",5,null]])", nullptr},
    {"largest u64", R"([["p","u",18446744073709551615,null]])", nullptr},
    {"empty hash is present", R"([["p","u",0,""]])", nullptr},
    {"array form short", R"([["p","u",5]])", "invalid length 3, expected struct PatchFile with 4 elements"},
    {"array form long", R"([["p","u",5,null,1]])", "expected struct PatchFile with 4 elements"},
    {"repeated field key", R"([{"path":"a","path":"b","url":"u","size":5}])", "duplicate field `path`"},
    {"missing path", R"([{"url":"u","size":5}])", "missing field `path`"},
    {"null path", R"([{"path":null,"url":"u","size":5}])", "expected a string"},
    {"size -1", R"([{"path":"p","url":"u","size":-1}])", "integer `-1`"},
    {"size 1.0", R"([{"path":"p","url":"u","size":1.0}])", "floating point"},
    {"size 1e3", R"([{"path":"p","url":"u","size":1e3}])", "floating point"},
    {"size as string", R"([{"path":"p","url":"u","size":"10"}])", "expected u64"},
    {"size null", R"([{"path":"p","url":"u","size":null}])", "expected u64"},
    {"size one past u64", R"([["p","u",18446744073709551616,null]])", "18446744073709551616"},
    {"hash a number", R"([["p","u",5,7]])", "expected a string"},
    {"entry a string", R"(["p"])", "expected struct PatchFile"},
    {"entry null", R"([null])", "expected struct PatchFile"},
    {"top-level object", R"({"path":"p","url":"u","size":5})", "expected a sequence"},
    {"trailing text", "[] x", "syntax error"},
    {"cut short", R"([{"path":"p")", "syntax error"},
    {"byte-order mark", "\xEF\xBB\xBF[]", "byte-order mark"},
    {"other whitespace (form feed)", "\f[]", "syntax error"},
    {"text after a NUL", std::string_view("[]\0garbage", 10), "line 1, column 3: a NUL byte"},
    {"a NUL on a later line", std::string_view("[\n \0]", 5), "line 2, column 2: a NUL byte"},
    {"trailing comma", R"([["p","u",5,null],])", "syntax error"},
    {"missing colon", R"([{"path" "p"}])", "syntax error"},
};

// A fault row must fail with its substring in the description. An accepted row prints r.error()
// only when the check fails, since gtest evaluates the streamed message only then.
TEST(PatchManifest, ReadingRules) {
  for (const ManifestCase& c : manifest_cases) {
    auto r = read_patch_manifest(c.document);
    if (c.fault) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_THAT(r.error(), HasSubstr(c.fault)) << c.name;
    } else {
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    }
  }
}

// Nesting is limited in every document, also inside a key that is otherwise skipped; the parser
// does not recurse, so even a deep document ends in its fault.
TEST(PatchManifest, NestingIsLimited) {
  // Builds one entry whose unknown key x holds depth nested empty arrays; for example, depth 2
  // gives [[]].
  auto entry_with_unknown = [](std::size_t depth) {
    return R"([{"path":"p","url":"u","size":5,"x":)" + std::string(depth, '[') + std::string(depth, ']') +
           "}]";
  };
  // The manifest array and its entry object are two levels of their own.
  EXPECT_TRUE(read_patch_manifest(entry_with_unknown(510)));
  // Counting the manifest array and the entry object, depth 510 reaches exactly 512 levels and
  // passes, while 511 reaches 513 and is the first to fail.
  auto too_deep = read_patch_manifest(entry_with_unknown(511));
  ASSERT_FALSE(too_deep);
  EXPECT_THAT(too_deep.error(), HasSubstr("nesting deeper than 512 levels"));
  // A million levels fails with the same message as 513 levels did.
  auto very_deep = read_patch_manifest(entry_with_unknown(1'000'000));
  ASSERT_FALSE(very_deep);
  EXPECT_THAT(very_deep.error(), HasSubstr("nesting deeper than 512 levels"));
  // Faults come in document order: here a record's first field is an array.
  auto brackets = read_patch_manifest(std::string(1'000'000, '['));
  ASSERT_FALSE(brackets);
  // The fault is met at the third '[': the first opens the manifest, the second an entry in array
  // form, and the third stands where path's string belongs, far below the 512-level limit.
  EXPECT_EQ(brackets.error(), "invalid type: sequence, expected a string");
}

TEST(PatchManifest, DecodesFieldsAndEscapes) {
  auto r = read_patch_manifest(
      R"([{"path":"Data\\enUS\\patch-enUS-4.MPQ","url":"https://x/\u00e9","size":42,"hash":"AB"},
                                   ["p","u",0,null]])");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0], (PatchFile{"Data\\enUS\\patch-enUS-4.MPQ", "https://x/\xC3\xA9", 42, "AB"}));
  EXPECT_EQ((*r)[1], (PatchFile{"p", "u", 0, std::nullopt}));
}

// ClientFile has no hash. The object form skips a hash key as unknown, but the array form takes
// exactly path, url and size, so a fourth element is refused.
TEST(ClientManifest, HashKeyIsSkippedAndArrayFormHasThree) {
  auto r = read_client_manifest(R"([{"path":"WoW.exe","url":"u","size":7,"hash":"x"},["a","b",1]])");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)[0], (ClientFile{"WoW.exe", "u", 7}));
  auto four = read_client_manifest(R"([["a","b",1,null]])");
  ASSERT_FALSE(four);
  EXPECT_THAT(four.error(), HasSubstr("struct ClientFile with 3 elements"));
}

// complete is required and must be a boolean, while a null etag reads as empty. The array form
// needs all five fields, in the order url, size, hash, etag, complete that to_json writes below.
TEST(Partial, RequiresCompleteAndAcceptsNullEtag) {
  auto ok = read_partial(R"({"url":"u","size":3,"hash":null,"etag":null,"complete":false})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_FALSE(ok->etag);
  auto missing = read_partial(R"({"url":"u","size":3})");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("missing field `complete`"));
  auto not_bool = read_partial(R"({"url":"u","size":3,"complete":1})");
  ASSERT_FALSE(not_bool);
  EXPECT_THAT(not_bool.error(), HasSubstr("expected a boolean"));
  auto short_array = read_partial(R"(["u",3,null,null])");
  ASSERT_FALSE(short_array);
  EXPECT_THAT(short_array.error(), HasSubstr("struct Partial with 5 elements"));
}

TEST(StatCache, ReadingRules) {
  // Unlike a repeated record field, a repeated key of the entries map is accepted. Each CacheEntry
  // reads in object form or as a three-element array.
  auto ok =
      read_stat_cache(R"({"entries":{"a":{"md5":"x","mtime":1,"size":2},"a":["y",3,4],"b":["z",5,6]}})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->entries.size(), 2u);
  EXPECT_EQ(ok->entries.at("a"), (CacheEntry{"y", 3, 4}));  // a repeated map key keeps its last value
  EXPECT_TRUE(read_stat_cache(R"([{}])"));                  // the array form of StatCache

  // entries must be an object, and the StatCache array form holds exactly one element. A key with
  // a byte that is not valid UTF-8 is refused.
  const std::pair<const char*, const char*> faults[] = {
      {R"({"entries":[]})", "expected a map"},
      {R"({"entries":{"a":["y",3]}})", "struct CacheEntry with 3 elements"},
      {R"([])", "struct StatCache with 1 element"},
      {"{\"entries\":{\"\xFF\":[\"y\",3,4]}}", "UTF-8"},
      {R"({})", "missing field `entries`"},
  };
  for (auto [doc, fault] : faults) {
    auto r = read_stat_cache(doc);
    ASSERT_FALSE(r) << doc;
    EXPECT_THAT(r.error(), HasSubstr(fault)) << doc;
  }
}

TEST(FilesArgument, RepeatedKeyAlreadyReducedToLastValue) {
  // The command bridge parses arguments with a DOM parser, which keeps the last of two equal keys.
  auto files = nlohmann::json::parse(R"([{"path":"a","path":"b","url":"u","size":1},["c","u",2,"h"]])");
  // read_patch_files works on a value that is already parsed, so it never sees the repeated path.
  // It still applies the same size and form rules as the text reader.
  auto r = read_patch_files(files);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)[0].path, "b");
  EXPECT_EQ((*r)[1], (PatchFile{"c", "u", 2, "h"}));
  EXPECT_FALSE(read_patch_files(nlohmann::json::parse(R"([{"path":"a","url":"u","size":-1}])")));
  EXPECT_FALSE(read_patch_files(nlohmann::json::parse(R"([{"path":"a","url":"u","size":1.0}])")));
  EXPECT_FALSE(read_patch_files(nlohmann::json::parse(R"({"path":"a"})")));
}

TEST(Writing, CompactFormsInDeclaredOrder) {
  // to_json writes no spaces and puts fields in declaration order. It writes an absent hash as
  // null, the largest u64 in full, the quote in the URL escaped, and empty lists as [].
  PatchCheckResult result{
      {PatchFile{"Data\\patch-Z.MPQ", "https://h/a b\"c", 18446744073709551615u, std::nullopt},
       PatchFile{"x", "y", 0, "ab"}},
      {"patch-Q.MPQ"}};
  EXPECT_EQ(
      to_json(result),
      R"({"outdated":[{"path":"Data\\patch-Z.MPQ","url":"https://h/a b\"c","size":18446744073709551615,"hash":null},)"
      R"({"path":"x","url":"y","size":0,"hash":"ab"}],"extras_moved":["patch-Q.MPQ"]})");
  EXPECT_EQ(to_json(PatchCheckResult{}), R"({"outdated":[],"extras_moved":[]})");
  EXPECT_EQ(to_json(CheckProgress{"Scanning for extra patches...", 0, 0}),
            R"({"file":"Scanning for extra patches...","current":0,"total":0})");
  EXPECT_EQ(to_json(Partial{"u", 3, std::nullopt, "\"e\"", true}),
            R"({"url":"u","size":3,"hash":null,"etag":"\"e\"","complete":true})");
}

TEST(Writing, SpeedIsTheShortestFloatText) {
  // The speed is the shortest text that reads back as the same float, with ".0" kept on whole
  // values; 1.0f / 3 gives 0.33333334.
  const std::pair<float, const char*> cases[] = {{0.0f, "0.0"},     {1.5f, "1.5"},
                                                 {0.1f, "0.1"},     {12.345f, "12.345"},
                                                 {100.0f, "100.0"}, {1.0f / 3, "0.33333334"}};
  for (auto [speed, text] : cases) {
    EXPECT_EQ(
        to_json(DownloadProgress{"f", 1, 2, 3, 4, speed}),
        std::string(R"({"file":"f","file_index":1,"file_count":2,"bytes":3,"total_bytes":4,"speed_mbs":)") +
            text + "}")
        << speed;
  }
}

TEST(Writing, StringEscapes) {
  std::string s = "q\" b\\ \b\f\n\r\t \x01\x1f / \x7f \xC3\xA9";
  EXPECT_EQ(
      to_json(CheckProgress{s, 1, 1}),
      "{\"file\":\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f / \x7f \xC3\xA9\",\"current\":1,\"total\":1}");
}

TEST(Writing, StatCacheIsPretty) {
  // Two spaces indent each level and ": " follows each key; an empty map stays on one line as {}.
  EXPECT_EQ(to_pretty_json(StatCache{}), "{\n  \"entries\": {}\n}");
  StatCache one;
  one.entries["Data/patch-Z.MPQ"] = CacheEntry{"0123", 1700000000, 42};
  EXPECT_EQ(to_pretty_json(one),
            "{\n  \"entries\": {\n    \"Data/patch-Z.MPQ\": {\n      \"md5\": \"0123\",\n      \"mtime\": "
            "1700000000,\n"
            "      \"size\": 42\n    }\n  }\n}");
  StatCache two = one;
  two.entries["b"] = CacheEntry{"x", 1, 2};
  // Two entries written pretty and read back compare equal, so the reader takes the writer's
  // output.
  auto read_back = read_stat_cache(to_pretty_json(two));
  ASSERT_TRUE(read_back) << read_back.error();
  EXPECT_EQ(*read_back, two);
}

}  // namespace
}  // namespace marloch::download
