/*
 * Tests read_news, which takes a JSON array of items, each an object with a required title or an
 * array of one to five strings in the order title, date, body, tag, url, and refuses the whole
 * document if any item is bad. It also tests to_json, which writes each item back as an object
 * carrying all five keys.
 */
#include "lib/news.hpp"

#include <gtest/gtest.h>

namespace marloch::lib {
namespace {

TEST(NewsDocument, ReadsItemsInBothFormsAndRefusesTheWholeDocumentForOneBadItem) {
  using Items = std::vector<NewsItem>;
  struct Case {
    std::string_view body;
    std::optional<Items> read;  // none: the document is refused
  };
  // Unknown keys are skipped whatever they hold and keys are case-sensitive; a null, a non-string
  // or a repeated known key, an empty or six-element array, a bare string item, a top level that
  // is not an array, trailing content or an unclosed array refuses everything.
  const Case cases[] = {
      {"[]", Items{}},
      {" \n[ ]\t", Items{}},
      {R"([{"title":"T"}])", Items{{"T", "", "", "", ""}}},
      {R"([{"url":"u","tag":"g","body":"b","date":"d","title":"T"},{"title":"2"}])",
       Items{{"T", "d", "b", "g", "u"}, {"2", "", "", "", ""}}},
      {R"([{"title":"T","views":12,"meta":{"a":[null]},"Title":false,"image":null}])",
       Items{{"T", "", "", "", ""}}},
      {R"([["T","d"]])", Items{{"T", "d", "", "", ""}}},
      {R"([["T","d","b","g","u"]])", Items{{"T", "d", "b", "g", "u"}}},
      {R"([{"title":"T"},{"date":"d"}])", std::nullopt},  // no title
      {R"([{"title":"T","date":null}])", std::nullopt},
      {R"([{"title":"T","tag":3}])", std::nullopt},
      {R"([{"title":["T"]}])", std::nullopt},
      {R"([{"title":"T","title":"U"}])", std::nullopt},
      {R"([[]])", std::nullopt},
      {R"([["T","d","b","g","u","x"]])", std::nullopt},
      {R"([["T",null]])", std::nullopt},
      {R"(["T"])", std::nullopt},
      {R"({"title":"T"})", std::nullopt},
      {R"([{"title":"T"}] [])", std::nullopt},
      {R"([{"title":"T"})", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = read_news(c.body);
    if (c.read) {
      ASSERT_TRUE(got) << c.body << ": " << got.error();
      EXPECT_EQ(*got, *c.read) << c.body;
    } else {
      EXPECT_FALSE(got) << c.body << " was accepted";
    }
  }
}

TEST(NewsDocument, AnswersEveryKeyOfEveryItem) {
  // Empty fields are still written, and the body's newline comes out escaped.
  EXPECT_EQ(to_json({{"T", "", "b\n", "", ""}}),
            R"([{"title":"T","date":"","body":"b\n","tag":"","url":""}])");
  // No items gives an empty array rather than an empty string.
  EXPECT_EQ(to_json({}), "[]");
}

}  // namespace
}  // namespace marloch::lib
