// The installer download (in-process, so that event times are exact) and the hand-over to the
// update helper (through a copy of marloch-invoke, whose own folder is the launcher's folder).
#include "lib/self_update.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/content_server.hpp"
#include "../support/invoke.hpp"
#include "../support/recording_program.hpp"
#include "../support/scoped_env.hpp"
#include "../support/scratch_dir.hpp"
#include "../support/system_error_text.hpp"
#include "command/headless.hpp"
#include "json/writer.hpp"
#include "platform/own_executable.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::test {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Event {
  // Taken from steady_clock when the event arrives, so the gaps between events can be measured
  // without wall-clock jumps.
  Clock::time_point at;
  nlohmann::json payload;
};

// Runs download_update with LOCALAPPDATA (when given) in place; records the events as they are sent.
struct Download {
  std::vector<Event> events;
  command::Answer answer;
};

// Every event must be named "updater-progress"; its payload is parsed as JSON and stamped as it
// arrives. Empty timeouts are passed on as they are.
Download download(const std::string& url, const net::Timeouts& timeouts = {}) {
  Download d;
  command::HeadlessContext app("/nonexistent", [&d](std::string_view event, const std::string& payload) {
    EXPECT_EQ(event, "updater-progress");
    d.events.push_back({Clock::now(), nlohmann::json::parse(payload)});
  });
  d.answer = lib::download_update(built_in_settings(), timeouts, app, url);
  return d;
}

using platform::path_text;

// The name of a program file on this system: "marloch-updater.exe" on Windows.
std::string program_name(std::string_view name) {
  return std::string(name) + std::string(platform::executable_suffix);
}

// Each test gets a fresh LOCALAPPDATA folder. It is held in an optional so that a test can replace
// the variable with emplace.
class DownloadUpdate : public ::testing::Test {
 protected:
  ScratchDir local;
  std::optional<ScopedEnv> local_app_data{std::in_place, "LOCALAPPDATA", path_text(local.path())};
  fs::path installer() const { return local / "Marloch Launcher" / "pending-update.exe"; }
};

TEST_F(DownloadUpdate, WritesTheInstallerAndReportsProgressAtMostEveryTenthOfASecond) {
  // 3 << 20 is 3 145 728 bytes. The pattern i*7 % 251 repeats every 251 bytes, so a block written
  // at an offset that is not a multiple of 251 changes the file.
  std::string body(3 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
  // Runs once with a Content-Length header and once chunked, where the total is unknown.
  for (Length length : {Length::announced, Length::chunked}) {
    SCOPED_TRACE(length == Length::announced ? "with Content-Length" : "without Content-Length");
    FaultServer server;
    // The stall makes sure the data after it comes at least 0.1 s after the last event.
    server.serve("/setup.exe", {.body = body,
                                .stall_after = body.size() / 3,
                                .stall = std::chrono::milliseconds(400),
                                .length = length});
    Download d = download(server.url("/setup.exe"));
    ASSERT_TRUE(d.answer) << d.answer.error();
    EXPECT_EQ(*d.answer, json::quoted(path_text(installer())));
    // EXPECT_TRUE on the comparison rather than EXPECT_EQ, so a mismatch does not print 3 MiB of
    // data.
    EXPECT_TRUE(read_file(installer()) == body);

    // Without Content-Length the events report a total_bytes of 0.
    const std::uint64_t total = length == Length::announced ? body.size() : 0;
    ASSERT_GE(d.events.size(), 2u) << "events while data flows, then the final one";
    const Event& last = d.events.back();
    // The final event reports the whole size and a speed of 0.0.
    EXPECT_EQ(last.payload,
              nlohmann::json({{"bytes", body.size()}, {"total_bytes", total}, {"speed_mbs", 0.0}}));
    std::uint64_t previous_bytes = 0;
    // The last event is left out of this loop: it is the final report, not a throttled one. The
    // first event has no predecessor to be spaced from.
    for (std::size_t i = 0; i + 1 < d.events.size(); ++i) {
      const nlohmann::json& p = d.events[i].payload;
      EXPECT_EQ(p["total_bytes"], total);
      EXPECT_GT(p["bytes"].get<std::uint64_t>(), previous_bytes);
      EXPECT_GT(p["speed_mbs"].get<double>(), 0.0);
      previous_bytes = p["bytes"];
      if (i > 0) {
        // For example, events at 0.05 s and 0.12 s are only 70 ms apart, which fails this check.
        EXPECT_GE(d.events[i].at - d.events[i - 1].at, std::chrono::milliseconds(100)) << "event " << i;
      }
    }
  }
}

TEST_F(DownloadUpdate, AnAddressWithBlanksIsSentAsABrowserWouldSendIt) {
  FaultServer server;
  server.serve("/Marloch Setup 1.0.95.exe", {.body = "installer"});
  // A leading blank and a trailing newline around an address whose path itself contains blanks;
  // the served path must still be reached.
  Download d = download(" " + server.url("/Marloch Setup 1.0.95.exe") + "\n");
  ASSERT_TRUE(d.answer) << d.answer.error();
  EXPECT_EQ(read_file(installer()), "installer");
}

TEST_F(DownloadUpdate, AFailedStatusLeavesTheOldInstallerAlone) {
  fs::create_directories(installer().parent_path());
  write_file(installer(), "old installer");
  FaultServer server;
  for (auto [status, text] : {std::pair{404, "Installer not found (HTTP 404 Not Found)"},
                              std::pair{403, "Installer not found (HTTP 403 Forbidden)"},
                              std::pair{500, "Installer not found (HTTP 500 Internal Server Error)"}}) {
    server.serve("/setup.exe", {.body = "new installer", .statuses = {status}});
    Download d = download(server.url("/setup.exe"));
    EXPECT_EQ(d.answer, std::unexpected(std::string(text)));
    // A failed status reads no body, so no progress event is sent.
    EXPECT_TRUE(d.events.empty());
    EXPECT_EQ(read_file(installer()), "old installer");
  }
}

TEST_F(DownloadUpdate, NothingIsWrittenWhenNoResponseArrives) {
  fs::create_directories(installer().parent_path());
  write_file(installer(), "old installer");
  const fs::path other = local / "other.txt";
  write_file(other, "not an installer");
  for (const std::string& url : std::vector<std::string>{"", "not a url", "file://" + path_text(other)}) {
    Download d = download(url);
    ASSERT_FALSE(d.answer) << url;
    EXPECT_THAT(d.answer.error(), ::testing::StartsWith("Download failed: ")) << url;
    EXPECT_EQ(read_file(installer()), "old installer") << url;
  }
}

TEST_F(DownloadUpdate, FallsBackToTheTemporaryFolderWithoutAUsableLocalDataFolder) {
  ScratchDir temp;
  // Where the system takes its temporary folder from.
  const ScopedEnv tmpdir("TMPDIR", path_text(temp.path()));
  const ScopedEnv tmp("TMP", path_text(temp.path()));
  const ScopedEnv temp_variable("TEMP", path_text(temp.path()));
  FaultServer server;
  server.serve("/setup.exe", {.body = "installer"});
  const std::optional<std::string> unusable[] = {
      std::nullopt,
      "",  // not the current folder
#ifndef _WIN32
      "/tmp/\xff",  // not valid UTF-8 (on Windows: tests/win32)
#endif
  };
  for (const auto& value : unusable) {
    // Replaces the fixture's variable; a nullopt value leaves LOCALAPPDATA unset.
    local_app_data.emplace("LOCALAPPDATA", value);
    fs::path expected = temp / "Marloch Launcher" / "pending-update.exe";
    // Removed first, so the checks below see this iteration's write and not the previous one's.
    fs::remove(expected);
    Download d = download(server.url("/setup.exe"));
    EXPECT_EQ(d.answer, json::quoted(path_text(expected))) << (value ? "[" + *value + "]" : "unset");
    EXPECT_EQ(read_file(expected), "installer");
  }
}

TEST_F(DownloadUpdate, SaysWhyTheInstallerCannotBeWritten) {
  // A directory at the installer's path makes the write fail. The expected text is built by
  // system_error_text from a non-Windows message and a Windows error code.
  fs::create_directories(installer());  // a folder where the file should go
  FaultServer server;
  server.serve("/setup.exe", {.body = "installer"});
  EXPECT_EQ(download(server.url("/setup.exe")).answer,
            std::unexpected("Cannot write installer: " +
                            system_error_text("Is a directory (os error 21)", windows_error::access_denied)));
}

TEST_F(DownloadUpdate, ABodyCutShortFailsWithTheClientsText) {
  FaultServer server;
  // Only 1 000 of the 100 000 bytes are sent.
  server.serve("/setup.exe", {.body = std::string(100000, 'x'), .cut_after = 1000});
  Download d = download(server.url("/setup.exe"));
  ASSERT_FALSE(d.answer);
  EXPECT_THAT(d.answer.error(), ::testing::StartsWith("request or response body error for url ("));
}

// Without time-outs the download waited for ever, and the page's banner with it; the product's are
// 15 s and 60 s.
TEST_F(DownloadUpdate, AServerThatStopsAnsweringEndsTheDownloadWithItsText) {
  using namespace std::chrono_literals;
  // Short time-outs let the three 10-minute stalls end the test within seconds.
  const net::Timeouts timeouts{.connect = 300ms, .read = 1s};
  FaultServer server;
  server.serve("/no-head.exe", {.body = "installer", .head_delay = 10min});
  server.serve("/stops.exe", {.body = std::string(100000, 'x'), .stall_after = 1000, .stall = 10min});
  SilentPort silent;
  const std::string silent_url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/setup.exe";
  struct Case {
    std::string url;
    std::string answer;
  };
  // Failures before a response (the silent port, the missing head) carry "Download failed: ",
  // while a stall in the body gives the client's body error text without that prefix.
  const Case cases[] = {
      {silent_url, "Download failed: error sending request for url (" + silent_url + ")"},
      {server.url("/no-head.exe"),
       "Download failed: error sending request for url (" + server.url("/no-head.exe") + ")"},
      {server.url("/stops.exe"), "request or response body error for url (" + server.url("/stops.exe") + ")"},
  };
  for (const Case& c : cases) {
    Download d = download(c.url, timeouts);
    EXPECT_EQ(d.answer, std::unexpected(c.answer)) << c.url;
  }
}

// Runs a copy of marloch-invoke from `dir` and answers its exit code and output.
std::pair<int, std::string> invoke_from(const fs::path& dir, const std::string& args_json) {
  fs::path program = dir / program_name("marloch-invoke");
  // overwrite_existing lets a folder that already holds a copy take it again.
  fs::copy_file(MARLOCH_INVOKE, program, fs::copy_options::overwrite_existing);
  Invocation run = invoke({"launch_update", args_json}, {.program = program});
  return {run.exit_code, run.out};
}

TEST(LaunchUpdate, RefusesWhenTheHelperIsMissingAndKeepsRunning) {
  ScratchDir scratch;
  fs::path dir = scratch / "launcher folder";
  fs::create_directories(dir);
  // No helper program exists in the folder, so the answer names the path where it was looked for.
  auto [code, out] = invoke_from(dir, R"({"newVersion":"1.0.95"})");
  EXPECT_EQ(out, R"({"err":)" +
                     json::quoted("marloch-updater.exe not found at " +
                                  path_text(dir / program_name("marloch-updater"))) +
                     "}\n");
  EXPECT_EQ(code, 1) << "no exit was requested";
}

TEST(LaunchUpdate, StartsTheHelperWithSixArgumentsAndExits) {
  // An empty version must still be passed on as an argument of its own, an empty line in the
  // record.
  for (std::string new_version : {"1.0.95", ""}) {
    ScratchDir scratch;
    fs::path dir = scratch / "launcher folder";
    fs::create_directories(dir);
    // A recording program stands at the helper's path and writes down its working folder and
    // arguments when it runs.
    const fs::path record = write_recording_program(dir / program_name("marloch-updater"));
    auto [code, out] = invoke_from(dir, R"({"newVersion":")" + new_version + R"("})");
    EXPECT_EQ(out, "{\"ok\":null}\n");
    EXPECT_EQ(code, 0);
    // The helper is started and not waited for, so its record is polled.
    auto recorded = wait_for_record(record);
    ASSERT_TRUE(recorded) << "the helper did not run";
    // The first line is the helper's working folder; the six arguments follow: the invoke copy's
    // path, the current version 1.0.94, and the new version.
    EXPECT_EQ(*recorded, path_text(fs::current_path()) + "\n--exe\n" +
                             path_text(dir / program_name("marloch-invoke")) +
                             "\n--current-version\n1.0.94\n--new-version\n" + new_version + "\n");
  }
}

}  // namespace
}  // namespace marloch::test
