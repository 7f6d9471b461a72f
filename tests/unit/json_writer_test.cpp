// The writer's strings read back as they were written.
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace marloch::json {
namespace {

// Plain runs are written eight bytes at a time; every byte that needs care must be seen at every
// place in such a run.
TEST(Writer, StringsRoundTripWithEverySpecialByteAtEveryOffset) {
  const std::string specials[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "\xC3\xA9", "/"};
  for (const std::string& special : specials) {
    for (std::size_t offset = 0; offset < 20; ++offset) {
      std::string text = std::string(offset, 'a') + special + std::string(19 - offset, 'b');
      std::string written = json::quoted(text);
      EXPECT_EQ(nlohmann::json::parse(written).get<std::string>(), text) << written;
    }
  }
}

}  // namespace
}  // namespace marloch::json
