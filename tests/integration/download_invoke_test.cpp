// The download commands end to end: marloch-invoke as its own process against real servers.
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/content_server.hpp"
#include "../support/download_run.hpp"
#include "../support/invoke.hpp"
#include "../support/scratch_dir.hpp"
#include "download/records.hpp"
#include "download/resume.hpp"
#include "download/stat_cache.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::download {
namespace {

using test::read_file;
using test::ScratchDir;
using test::write_file;
using namespace std::chrono_literals;

using platform::path_text;
using test::start_invoke;

// Each output line must be JSON; any other line makes parse throw and fails the test.
std::vector<nlohmann::json> output_lines(const std::filesystem::path& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(read_file(out));
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// Every entry must carry a hash, because *f.hash is read for each one.
std::string download_args(const std::filesystem::path& game, const std::vector<PatchFile>& files) {
  nlohmann::json list = nlohmann::json::array();
  for (const PatchFile& f : files) {
    list.push_back({{"path", f.path}, {"url", f.url}, {"size", f.size}, {"hash", *f.hash}});
  }
  return nlohmann::json{{"gameDir", path_text(game)}, {"files", list}}.dump();
}

std::string fingerprint_of(const std::filesystem::path& file) {
  // The fingerprint is read without a check, so the file must exist and be readable.
  return *file_fingerprint(file);
}

TEST(DownloadInvoke, ABatchFromNginxIsInstalledWithProgress) {
  ScratchDir dir;
  const std::filesystem::path cdn = dir / "cdn", game = dir / "game";
  std::filesystem::create_directories(cdn / "MainPatches" / "enUS");
  const std::pair<std::string, std::string> published[] = {
      {"MainPatches/patch-5.MPQ", test::pattern_bytes(3'000'000, 1)},
      {"MainPatches/enUS/patch-enUS-5.MPQ", test::pattern_bytes(70'000, 2)},
      {"MainPatches/empty.MPQ", ""},
  };
  std::filesystem::create_directories(dir / "tls");
  test::TestCa ca(dir / "tls");
  test::NginxServer nginx(cdn, ca, dir / "nginx");
  std::vector<PatchFile> files;
  std::uint64_t total = 0;
  for (const auto& [path, content] : published) {
    write_file(cdn / path, content);
    // Only the file name is kept under Data\, so the enUS sub-folder on the server does not appear
    // in the game folder.
    std::string in_game = "Data\\" + std::filesystem::path(path).filename().string();
    files.push_back({in_game, nginx.base_url() + "/" + path, content.size(), fingerprint_of(cdn / path)});
    total += content.size();
  }

  auto invoke = start_invoke({"--ca-file", path_text(ca.ca_file()), "--app-data", path_text(dir / "app"),
                              "download_updates", download_args(game, files)},
                             dir / "out");
  // On a non-zero exit the whole output is printed to show why.
  ASSERT_EQ(invoke.wait(), 0) << read_file(dir / "out");
  auto lines = output_lines(dir / "out");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), nlohmann::json::parse(R"({"ok":null})"));
  for (const auto& [path, content] : published) {
    EXPECT_EQ(read_file(game / "Data" / std::filesystem::path(path).filename()), content) << path;
  }
  // Three files with at least two events each, plus the answer line, makes at least 7 lines.
  ASSERT_GE(lines.size(), 7u);  // two events per file at least, then the answer
  const auto& last_event = lines[lines.size() - 2];
  EXPECT_EQ(last_event["event"], "download-progress");
  EXPECT_EQ(last_event["payload"]["bytes"], total);
  EXPECT_EQ(last_event["payload"]["file_index"], 3);
  std::uint64_t previous = 0;
  // The final answer line is excluded; the byte count must never drop from one event to the next.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    std::uint64_t bytes = lines[i]["payload"]["bytes"];
    EXPECT_GE(bytes, previous) << "event " << i << " went backwards";
    previous = bytes;
  }
}

TEST(DownloadInvoke, ARunKilledInTheMiddleOfAFileIsResumedByTheNext) {
  ScratchDir dir;
  const std::filesystem::path game = dir / "game";
  // The 32 MiB body stalls for 60 s after 8 MiB, so the first run is held with exactly 8 MiB on
  // disk until it is killed.
  const std::string body = test::pattern_bytes(32 << 20, 3);
  const std::size_t reached = 8 << 20;
  write_file(dir / "server-copy", body);
  test::FaultServer server;
  server.serve("/big.MPQ", {.body = body, .stall_after = reached, .stall = 60s});
  PatchFile entry{"Data/big.MPQ", server.url("/big.MPQ"), body.size(), fingerprint_of(dir / "server-copy")};
  const std::vector<std::string> args = {"--app-data", path_text(dir / "app"), "download_updates",
                                         download_args(game, {entry})};
  const auto paths = partial_paths(game / "Data" / "big.MPQ");

  auto first = start_invoke(args, dir / "out1");
  auto until = std::chrono::steady_clock::now() + 30s;
  auto partial_length = [&] {
    std::error_code ec;
    auto n = std::filesystem::file_size(paths.partial, ec);
    return ec ? 0 : n;
  };
  // Polls until the partial reaches 8 MiB, giving up after 30 s; a missing file reads as length 0.
  while (partial_length() < reached && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  first.kill();
  first.wait();
  // After the kill, the partial holds exactly the bytes received, and its record is still
  // incomplete and carries the server's ETag.
  ASSERT_EQ(std::filesystem::file_size(paths.partial), reached);
  auto record = read_partial(read_file(paths.resume));
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->complete);
  EXPECT_EQ(record->etag, "\"v1\"");

  // Served again without the stall, so the second run can finish.
  server.serve("/big.MPQ", {.body = body});
  auto second = start_invoke(args, dir / "out2");
  ASSERT_EQ(second.wait(), 0) << read_file(dir / "out2");
  EXPECT_EQ(output_lines(dir / "out2").back(), nlohmann::json::parse(R"({"ok":null})"));
  auto seen = server.requests("/big.MPQ");
  ASSERT_EQ(seen.size(), 1u);
  // The second run makes a single request that resumes at 8388608 with an open-ended Range.
  EXPECT_EQ(seen[0].header("Range"), "bytes=" + std::to_string(reached) + "-");
  EXPECT_TRUE(read_file(game / "Data" / "big.MPQ") == body) << "the installed file differs from the server's";
  // Once the file is installed, both the partial and its resume record are removed.
  EXPECT_FALSE(std::filesystem::exists(paths.partial));
  EXPECT_FALSE(std::filesystem::exists(paths.resume));
}

}  // namespace
}  // namespace marloch::download
