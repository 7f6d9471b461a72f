#include "shell/store.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/own_executable.hpp"
#include "platform/utf8_path.hpp"
#include "support/headless_app.hpp"

namespace marloch::shell {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class StoreTest : public ::testing::Test {
 protected:
  StoreTest()
      : root_(fs::temp_directory_path() /
              ("marloch-store-test-" + std::to_string(platform::own_process_id()))) {
    fs::remove_all(root_);
  }
  ~StoreTest() override { fs::remove_all(root_); }

  Answer call(std::string_view op, nlohmann::json args) {
    Answer answer = std::unexpected("no answer");
    Responder respond = [&](Answer a) { answer = std::move(a); };
    EXPECT_TRUE(store_.call(app_, op, args, respond)) << op;
    return answer;
  }

  fs::path root_;
  fs::path data_ = root_ / "net.example.app";
  test::HeadlessApp app_{data_};
  StorePlugin store_;
};

TEST_F(StoreTest, SavedValuesAreWhatTheNextLoadReads) {
  auto rid = call("load", {{"path", "settings.json"}});
  ASSERT_TRUE(rid) << rid.error();
  EXPECT_EQ(call("get", {{"rid", std::stoi(*rid)}, {"key", "gameDir"}}), "null");
  ASSERT_TRUE(call("set", {{"rid", std::stoi(*rid)}, {"key", "gameDir"}, {"value", "C:\\Games\\WoW ü"}}));
  ASSERT_TRUE(call("set", {{"rid", std::stoi(*rid)}, {"key", "refresh"}, {"value", 144}}));
  EXPECT_FALSE(fs::exists(data_ / "settings.json")) << "nothing is written before save";
  ASSERT_EQ(call("save", {{"rid", std::stoi(*rid)}}), "null");

  EXPECT_EQ(nlohmann::json::parse(read_text(data_ / "settings.json")),
            nlohmann::json({{"gameDir", "C:\\Games\\WoW ü"}, {"refresh", 144}}));
  EXPECT_EQ(std::distance(fs::directory_iterator(data_), fs::directory_iterator()), 1)
      << "a temporary file is left";

  StorePlugin next_start;
  Answer again = std::unexpected("no answer");
  Responder respond = [&](Answer a) { again = std::move(a); };
  next_start.call(app_, "load", {{"path", "settings.json"}}, respond);
  ASSERT_TRUE(again);
  Answer value = std::unexpected("no answer");
  Responder got = [&](Answer a) { value = std::move(a); };
  next_start.call(app_, "get", {{"rid", std::stoi(*again)}, {"key", "gameDir"}}, got);
  EXPECT_EQ(value, "\"C:\\\\Games\\\\WoW ü\"");
}

TEST_F(StoreTest, NamesOutsideTheDataFolderAndUnreadableFilesAreRefused) {
  for (const char* name :
       {"", ".", "..", "../escape.json", "sub/settings.json", "/tmp/abs.json", "a\\b.json"}) {
    auto r = call("load", {{"path", name}});
    EXPECT_FALSE(r) << name;
  }
  EXPECT_FALSE(fs::exists(root_ / "escape.json"));

  fs::create_directories(data_);
  const std::string too_deep = "{\"a\":" + std::string(513, '[') + std::string(513, ']') + "}";
  for (const std::string& content : {std::string("{\"gameDir\": "), std::string("[1, 2]"),
                                     std::string("\"text\""), std::string("{}\0{", 3), too_deep}) {
    std::ofstream(data_ / "broken.json") << content;
    auto r = call("load", {{"path", "broken.json"}});
    ASSERT_FALSE(r) << content;
    EXPECT_EQ(r.error(),
              "store file " + platform::path_text(data_ / "broken.json") + " does not hold a JSON object");
    EXPECT_EQ(read_text(data_ / "broken.json"), content) << "a file that cannot be read is left as it is";
  }
  EXPECT_FALSE(call("get", {{"rid", 99}, {"key", "gameDir"}}));
  EXPECT_FALSE(call("save", {{"key", "gameDir"}}));
}

TEST_F(StoreTest, AReplaceThatFailsLeavesNoTemporaryFileBehind) {
  fs::create_directories(data_ / "settings.json");  // a folder where the file should go
  auto r = replace_file_contents(data_ / "settings.json", "{}\n");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("cannot replace"), std::string::npos) << r.error();
  EXPECT_EQ(std::distance(fs::directory_iterator(data_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace marloch::shell
