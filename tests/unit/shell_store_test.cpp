/*
 * Tests StorePlugin. The page drives it with load, get, set and save operations on a JSON
 * key-value file in the app data folder, and each loaded file is named by a numeric rid. The
 * fixture gives each process its own temporary root and wipes it before and after each test;
 * call() runs one operation and returns its single answer. The tests cover a round trip through a
 * fresh plugin, refusal of names outside the folder, moving an unloadable or unreadable file aside
 * under a .unreadable name on the first save, and a failed replace leaving no temporary file.
 */
#include "shell/store.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/as_nobody.hpp"
#endif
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
    // The answer starts as an error so a missing answer fails the check, and the plugin must also
    // claim the operation.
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
  // The rid arrives as text and is turned into an int for later operations. A key that is not set
  // reads as null.
  EXPECT_EQ(call("get", {{"rid", std::stoi(*rid)}, {"key", "gameDir"}}), "null");
  ASSERT_TRUE(call("set", {{"rid", std::stoi(*rid)}, {"key", "gameDir"}, {"value", "C:\\Games\\WoW ü"}}));
  ASSERT_TRUE(call("set", {{"rid", std::stoi(*rid)}, {"key", "refresh"}, {"value", 144}}));
  // set changes only the loaded copy; the file appears on save.
  EXPECT_FALSE(fs::exists(data_ / "settings.json")) << "nothing is written before save";
  ASSERT_EQ(call("save", {{"rid", std::stoi(*rid)}}), "null");

  EXPECT_EQ(nlohmann::json::parse(read_text(data_ / "settings.json")),
            nlohmann::json({{"gameDir", "C:\\Games\\WoW ü"}, {"refresh", 144}}));
  // Only the settings file may remain, so any temporary file used by the save is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(data_), fs::directory_iterator()), 1)
      << "a temporary file is left";

  // A fresh plugin reads the saved file back, and the value returns as JSON text with its
  // backslashes escaped.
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

TEST_F(StoreTest, NamesOutsideTheDataFolderAreRefused) {
  for (const char* name :
       {"", ".", "..", "../escape.json", "sub/settings.json", "/tmp/abs.json", "a\\b.json"}) {
    auto r = call("load", {{"path", name}});
    EXPECT_FALSE(r) << name;
  }
  EXPECT_FALSE(fs::exists(root_ / "escape.json"));

  // An unknown rid and a missing rid are errors as well.
  EXPECT_FALSE(call("get", {{"rid", 99}, {"key", "gameDir"}}));
  EXPECT_FALSE(call("save", {{"key", "gameDir"}}));
}

// Every entry below the folder, one line each in name order: a folder's name with "/", a file's
// with its content (or its length, beyond a megabyte).
std::string tree(const fs::path& root) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // generic_string uses forward slashes, so the expected lines are the same on every platform.
    std::string name = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      entries.push_back(name + "/");
    } else if (entry.file_size() > 1'000'000) {
      entries.push_back(name + ": " + std::to_string(entry.file_size()) + " bytes");
    } else {
      entries.push_back(name + ": " + read_text(entry.path()));
    }
  }
  // Sorting makes the text independent of the directory iteration order.
  std::sort(entries.begin(), entries.end());
  std::string text;
  for (const std::string& entry : entries) text += entry + "\n";
  return text;
}

// A store file that cannot be loaded starts an empty store, and the first save puts the new file
// in its place after keeping the old one beside it under a new name, as it was.
TEST_F(StoreTest, AFileThatCannotBeLoadedIsKeptAsideByTheFirstSave) {
  // 513 levels is one past the nesting limit, so parsing this file must fail.
  const std::string too_deep = "{\"a\":" + std::string(513, '[') + std::string(513, ']') + "}";
  // The saved file is pretty-printed with a two-space indent and ends in a newline; tree adds one
  // more.
  const std::string saved = "settings.json: {\n  \"gameDir\": \"/games/wow\"\n}\n\n";
  struct Case {
    std::string_view name;
    std::function<void(const fs::path& file)> make;
    std::string kept;  // the tree's lines of what was kept
  };
  auto holding = [](std::string content) {
    return [content](const fs::path& file) { std::ofstream(file, std::ios::binary) << content; };
  };
  const Case cases[] = {
      {"an array", holding("[1, 2]"), "settings.json.unreadable: [1, 2]\n"},
      {"empty", holding(""), "settings.json.unreadable: \n"},
      {"garbage", holding("{\"gameDir\": "), "settings.json.unreadable: {\"gameDir\": \n"},
      {"bad UTF-8", holding("{\"gameDir\":\"\xC3\x28\"}"),
       "settings.json.unreadable: {\"gameDir\":\"\xC3\x28\"}\n"},
      {"a NUL after the object", holding(std::string("{}\0{", 3)),
       "settings.json.unreadable: " + std::string("{}\0{", 3) + "\n"},
      {"nested too deep", holding(too_deep), "settings.json.unreadable: " + too_deep + "\n"},
      {"5 MB", holding(std::string(5'000'000, ' ') + "{}"), "settings.json.unreadable: 5000002 bytes\n"},
      {"100 MB, never read",
       [](const fs::path& file) {
         std::ofstream(file) << "{}";
         // resize_file extends the file to 100 MB without writing its content.
         fs::resize_file(file, 100'000'000);
       },
       "settings.json.unreadable: 100000000 bytes\n"},
      {"a folder, moved with what it holds",
       [](const fs::path& file) {
         fs::create_directory(file);
         std::ofstream(file / "inside") << "kept";
       },
       "settings.json.unreadable/\nsettings.json.unreadable/inside: kept\n"},
      {"an earlier kept file stays",
       [](const fs::path& file) {
         std::ofstream(file) << "second";
         // Because .unreadable is already taken, the new copy goes to .unreadable-2 and the
         // earlier one stays as it was.
         std::ofstream(fs::path(file) += ".unreadable") << "first";
       },
       "settings.json.unreadable-2: second\nsettings.json.unreadable: first\n"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty data folder and a fresh plugin.
    fs::remove_all(data_);
    fs::create_directories(data_);
    c.make(data_ / "settings.json");
    StorePlugin store;
    Answer answer = std::unexpected("no answer");
    Responder respond = [&](Answer a) { answer = std::move(a); };
    store.call(app_, "load", {{"path", "settings.json"}}, respond);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    const int rid = std::stoi(*answer);
    store.call(app_, "get", {{"rid", rid}, {"key", "gameDir"}}, respond);
    EXPECT_EQ(answer, "null") << c.name << ": the page starts with its defaults";
    store.call(app_, "set", {{"rid", rid}, {"key", "gameDir"}, {"value", "/games/wow"}}, respond);
    store.call(app_, "save", {{"rid", rid}}, respond);
    ASSERT_EQ(answer, "null") << c.name;
    EXPECT_EQ(tree(data_), c.kept + saved) << c.name;
    // A second save must not move anything aside again.
    store.call(app_, "save", {{"rid", rid}}, respond);
    EXPECT_EQ(tree(data_), c.kept + saved) << c.name << ": only the first save keeps a file aside";
  }
}

#ifndef _WIN32
TEST_F(StoreTest, AnUnreadableFileIsKeptAsideByTheFirstSave) {
  fs::create_directories(data_);
  std::ofstream(data_ / "settings.json") << "{\"gameDir\":\"/old\"}";
  // Mode 0 leaves the file unreadable to an unprivileged owner. The folder is given to nobody so
  // that the save, run as nobody, can write and rename in it.
  ASSERT_EQ(chmod((data_ / "settings.json").c_str(), 0), 0);
  ASSERT_EQ(chown(data_.c_str(), test::nobody_uid(), test::nobody_gid()), 0);
  const std::string answers = test::run_as_nobody([&] {
    StorePlugin store;
    std::string text;
    Responder respond = [&](Answer a) { text += (a ? *a : "error: " + a.error()) + "\n"; };
    store.call(app_, "load", {{"path", "settings.json"}}, respond);
    const int rid = std::atoi(text.c_str());
    text.clear();
    store.call(app_, "get", {{"rid", rid}, {"key", "gameDir"}}, respond);
    store.call(app_, "set", {{"rid", rid}, {"key", "gameDir"}, {"value", "/new"}}, respond);
    store.call(app_, "save", {{"rid", rid}}, respond);
    return text;
  });
  // The text is cleared after load's rid is read, so these lines are the answers of get, set and
  // save. The unreadable file loads as an empty store, so get returns null.
  EXPECT_EQ(answers, "null\nnull\nnull\n");
  EXPECT_EQ(
      tree(data_),
      "settings.json.unreadable: {\"gameDir\":\"/old\"}\nsettings.json: {\n  \"gameDir\": \"/new\"\n}\n\n");
}
#endif

TEST_F(StoreTest, AReplaceThatFailsLeavesNoTemporaryFileBehind) {
  // A folder at the target path makes the final replace fail.
  fs::create_directories(data_ / "settings.json");  // a folder where the file should go
  auto r = replace_file_contents(data_ / "settings.json", "{}\n");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("cannot replace"), std::string::npos) << r.error();
  // Only that folder remains, so the temporary file was removed after the failure.
  EXPECT_EQ(std::distance(fs::directory_iterator(data_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace marloch::shell
