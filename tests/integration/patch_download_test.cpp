/*
 * Integration tests for the patch download command: each test serves files from a local
 * fault-injecting server, calls run_patch_download on a scratch game folder and checks the
 * installed files, the partial file and resume record left beside each target, the request headers
 * the server saw and the progress events the recording app received. The PatchDownload fixture
 * builds entries whose size and fingerprint come from the served body. leave_partial plants what
 * an interrupted run leaves, so a test can start from any resume state. The pause, cancel and
 * retry tests swap in their own wait clock through options.timings to observe or measure the
 * engine's sleeps.
 */
#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "../support/content_server.hpp"
#include "../support/download_run.hpp"
#include "../support/game_folder.hpp"
#include "../support/scratch_dir.hpp"
#include "download/control.hpp"
#include "download/engines.hpp"
#include "download/resume.hpp"
#include "download/stat_cache.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::download {
namespace {

using test::Etag;
using test::game_folder;
using test::Length;
using test::read_file;
using test::Route;
using test::ScratchDir;
using test::write_file;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Gets the fingerprint the engine compares against by writing the bytes to a throwaway file and
// fingerprinting it; the result is dereferenced unchecked, so a failed fingerprint is not handled
// here.
std::string fingerprint_of(std::string_view bytes) {
  ScratchDir d;
  write_file(d / "f", bytes);
  return *file_fingerprint(d / "f");
}

// Reports 0 both for a missing file and on any other error, so a poll on a partial file that does
// not exist yet simply keeps waiting.
std::uint64_t length_of(const std::filesystem::path& p) {
  std::error_code ec;
  auto n = std::filesystem::file_size(p, ec);
  return ec ? 0 : n;
}

// Waits (generously) until `done` holds.
bool wait_until(const std::function<bool()>& done) {
  // A fixed 20 s deadline polled every 10 ms: a condition that never holds makes the caller's
  // ASSERT fail instead of hanging the suite.
  auto until = Clock::now() + 20s;
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Used to catch a stalled transfer once at least n bytes reach the partial file, e.g. 150000 of
// the 300000-byte body.
bool wait_for_length(const std::filesystem::path& p, std::uint64_t n) {
  return wait_until([&] { return length_of(p) >= n; });
}

// The steady clock, counting the engine's sleeps on it: only the back-off and the hold while paused
// sleep, so a count that grows during a pause shows the engine held.
class CountingClock final : public WaitClock {
 public:
  std::chrono::steady_clock::time_point now() override { return steady_wait_clock().now(); }
  void sleep_for(std::chrono::milliseconds tick) override {
    steady_wait_clock().sleep_for(tick);
    // Counted after the real sleep returns, so a count seen by another thread means that sleep has
    // finished.
    sleeps_.fetch_add(1);
  }
  std::uint64_t sleeps() const { return sleeps_.load(); }

 private:
  std::atomic<std::uint64_t> sleeps_{0};
};

// Keeps only events whose speed_mbs is exactly 0, which the tests treat as the attempt-start and
// installed events; events sent during a transfer carry a speed and depend on timing.
std::vector<test::SentEvent> without_data_events(const std::vector<test::SentEvent>& events) {
  std::vector<test::SentEvent> out;
  for (const auto& e : events) {
    if (e.payload["speed_mbs"].get<double>() == 0) out.push_back(e);
  }
  return out;
}

// Each test gets a fresh scratch dir, server, recording app and options; body is 300000 pattern
// bytes, which fixes the sizes, halves and Range offsets checked below.
class PatchDownload : public ::testing::Test {
 protected:
  // The entry's size and fingerprint are taken from the given body, so a test that wants a
  // mismatch must override them afterwards.
  PatchFile entry(const std::string& path, const std::string& route, std::string_view body) {
    return {path, server.url(route), body.size(), fingerprint_of(body)};
  }
  // Always reports to the fixture's app; the retry test calls run_patch_download directly to use
  // an app on its own clock.
  std::expected<void, std::string> run(const std::vector<PatchFile>& files) {
    return run_patch_download(app.handle(), options, game_folder(game), files);
  }
  std::filesystem::path target(const PatchFile& e) const { return game / e.path; }
  PartialPaths paths(const PatchFile& e) const { return partial_paths(target(e)); }
  // What an interrupted earlier run leaves: bytes in the partial file and the record beside it.
  void leave_partial(const PatchFile& e, std::string_view bytes, std::optional<std::string> etag,
                     bool complete = false, std::optional<Partial> record = std::nullopt) {
    // The target's folder must exist before the partial file and record can be written beside it.
    std::filesystem::create_directories(target(e).parent_path());
    write_file(paths(e).partial, bytes);
    // A given record replaces the one built from the entry, so a case can plant a record that
    // disagrees with the entry; a failed save only ends this helper, and the test keeps running.
    ASSERT_TRUE(
        save_partial(paths(e).resume, record.value_or(Partial{e.url, e.size, e.hash, etag, complete})));
  }
  Partial stored_record(const PatchFile& e) const { return *read_partial(read_file(paths(e).resume)); }
  // True only when neither the partial file nor the resume record exists, which is the expected
  // state after an install or after a failure that kept nothing.
  bool no_partial_files(const PatchFile& e) const {
    return !std::filesystem::exists(paths(e).partial) && !std::filesystem::exists(paths(e).resume);
  }

  ScratchDir dir;
  test::FaultServer server;
  test::RecordingApp app{dir / "app-data"};
  DownloadOptions options = test::fast_options();
  std::filesystem::path game = dir / "game";
  const std::string body = test::pattern_bytes(300'000);
};

// No files means no progress event is sent at all, not even one for the batch.
TEST_F(PatchDownload, AnEmptyListAnswersWithoutAnyEvent) {
  EXPECT_TRUE(run({}));
  EXPECT_TRUE(app.events().empty());
}

// The three entries cover a leading backslash path, a nested folder with an empty body and a plain
// name, all in one batch.
TEST_F(PatchDownload, InstallsEachFileAndReportsTheBatchInOrder) {
  const std::string small = "small file";
  server.serve("/a", {.body = body});
  server.serve("/empty", {.body = ""});
  server.serve("/b", {.body = small});
  std::vector<PatchFile> files = {entry("\\Data\\patch-4.MPQ", "/a", body),
                                  entry("Data/enUS/empty.MPQ", "/empty", ""), entry("b.MPQ", "/b", small)};
  ASSERT_TRUE(run(files));

  // "\\Data\\patch-4.MPQ" lands at game/Data/patch-4.MPQ: the leading separator and the
  // backslashes are taken as folder separators inside the game folder.
  EXPECT_EQ(read_file(game / "Data" / "patch-4.MPQ"), body);
  EXPECT_EQ(read_file(game / "Data" / "enUS" / "empty.MPQ"), "");
  EXPECT_EQ(read_file(game / "b.MPQ"), small);
  for (const char* route : {"/a", "/empty", "/b"}) {
    auto seen = server.requests(route);
    ASSERT_EQ(seen.size(), 1u) << route;
    // Each fresh download asks for the identity encoding and sends no Range.
    EXPECT_EQ(seen[0].header("Accept-Encoding"), "identity") << route;
    EXPECT_FALSE(seen[0].header("Range")) << route;
  }
  for (const auto& f :
       {game / "Data" / "patch-4.MPQ", game / "Data" / "enUS" / "empty.MPQ", game / "b.MPQ"}) {
    // Only the path of this entry matters to no_partial_files, so the other fields are left empty.
    EXPECT_TRUE(no_partial_files({platform::path_text(f.lexically_relative(game)), "", 0, {}})) << f;
  }

  // Per file: one event as each attempt starts and one once it is installed; the data events
  // between them depend on timing and are left out here.
  const std::uint64_t total = body.size() + small.size();
  struct Expected {
    std::string file;
    std::uint64_t index, bytes;
  };
  // bytes counts whole files already installed in the batch: 0 and then 300000 for the first file,
  // the empty file adds nothing so both its events show 300000, and b starts at 300000 and ends at
  // 300010.
  const Expected expected[] = {{"\\Data\\patch-4.MPQ", 1, 0},
                               {"\\Data\\patch-4.MPQ", 1, body.size()},
                               {"Data/enUS/empty.MPQ", 2, body.size()},
                               {"Data/enUS/empty.MPQ", 2, body.size()},
                               {"b.MPQ", 3, body.size()},
                               {"b.MPQ", 3, total}};
  auto events = without_data_events(app.events());
  ASSERT_EQ(events.size(), std::size(expected));
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].name, "download-progress");
    const auto& p = events[i].payload;
    EXPECT_EQ(p["file"], expected[i].file) << i;
    EXPECT_EQ(p["file_index"], expected[i].index) << i;
    EXPECT_EQ(p["file_count"], 3) << i;
    EXPECT_EQ(p["bytes"], expected[i].bytes) << i;
    EXPECT_EQ(p["total_bytes"], total) << i;
  }
}

TEST_F(PatchDownload, CancelDuringATransferKeepsTheBytesForTheNextRun) {
  // The default flag poll replaces the test's fast one, so the cancel latency checked below is
  // measured against the product's own poll.
  options.timings.flag_poll = DownloadTimings{}.flag_poll;
  const std::size_t half = body.size() / 2;
  // The server sends 150000 bytes and then goes silent for 30 s, so the cancel lands while the
  // transfer is blocked mid-stream.
  server.serve("/a", {.body = body, .stall_after = half, .stall = 30s});
  PatchFile e = entry("a.MPQ", "/a", body);
  auto running = std::async(std::launch::async, [&] { return run({e}); });
  ASSERT_TRUE(wait_for_length(paths(e).partial, half));
  auto cancelled_at = Clock::now();
  // The download runs on another thread; cancel is sent through the app handle while that thread
  // is waiting on the stalled socket.
  app.handle().downloads().cancel();
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  EXPECT_LT(Clock::now() - cancelled_at, 1500ms);  // one 200 ms poll, with room for a busy machine
  // A cancel is not an error: the command succeeds, and the resume state stays for the next run.
  EXPECT_TRUE(running.get());
  EXPECT_EQ(read_file(paths(e).partial), body.substr(0, half));
  // The record keeps the server's strong tag "v1" and complete=false, because only half the bytes
  // arrived.
  EXPECT_EQ(stored_record(e), (Partial{e.url, e.size, e.hash, "\"v1\"", false}));
  EXPECT_FALSE(std::filesystem::exists(target(e)));

  // The route is served again without a stall; the second run must continue from byte 150000 under
  // If-Range rather than refetch.
  server.serve("/a", {.body = body});
  ASSERT_TRUE(run({e}));
  auto seen = server.requests("/a");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Range"), "bytes=" + std::to_string(half) + "-");
  EXPECT_EQ(seen[0].header("If-Range"), "\"v1\"");
  EXPECT_EQ(read_file(target(e)), body);
  EXPECT_TRUE(no_partial_files(e));
}

// Each case cuts the connection after 150000 bytes; only a strong tag lets the next attempt send
// Range: bytes=150000-.
TEST_F(PatchDownload, ACutTransferResumesOnlyUnderAStrongTag) {
  struct Case {
    std::string_view name;
    Etag etag;
    Length length;
    bool resumes;
  };
  const Case cases[] = {
      {"strong tag, cut connection", Etag::strong, Length::announced, true},
      {"strong tag, short body without a length", Etag::strong, Length::none, true},
      {"weak tag", Etag::weak, Length::announced, false},
      {"no tag", Etag::none, Length::announced, false},
  };
  const std::size_t half = body.size() / 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the game folder keeps one case's partial file from seeding the next.
    std::filesystem::remove_all(game);
    server.serve("/a", {.body = body, .etag = c.etag, .cut_after = half, .length = c.length});
    PatchFile e = entry("a.MPQ", "/a", body);
    auto result = run({e});
    auto seen = server.requests("/a");
    if (c.resumes) {
      ASSERT_TRUE(result) << result.error();
      // Exactly two requests: the cut one and the resumed one, with no extra failures.
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_EQ(seen[1].header("Range"), "bytes=" + std::to_string(half) + "-");
      EXPECT_EQ(read_file(target(e)), body);
    } else {
      // Every attempt starts at byte 0 and is cut again, until the fifth failure ends the command.
      ASSERT_FALSE(result);
      ASSERT_EQ(seen.size(), 5u);
      for (const auto& s : seen) EXPECT_FALSE(s.header("Range"));
      EXPECT_TRUE(result.error().starts_with("[NETWORK] Receive download: ")) << result.error();
      EXPECT_TRUE(result.error().ends_with("\nFile: " + platform::path_text(target(e)) +
                                           "\nSaved progress: 0 / " + std::to_string(body.size()) +
                                           " bytes. Retry will resume when the server supports it."))
          << result.error();
      EXPECT_TRUE(no_partial_files(e));
    }
  }
}

// The partial file holds 1000 bytes of 'x', so a full 200 response must overwrite it from byte 0,
// not append to it.
TEST_F(PatchDownload, AServerThatIgnoresTheRangeSendsTheWholeFileAgain) {
  server.serve("/a", {.body = body, .honour_range = false});
  PatchFile e = entry("a.MPQ", "/a", body);
  leave_partial(e, std::string(1000, 'x'), "\"v1\"");
  ASSERT_TRUE(run({e}));
  auto seen = server.requests("/a");
  ASSERT_EQ(seen.size(), 1u);
  // The resume is still asked for, and answering with the whole file costs no retry: one request
  // in total.
  EXPECT_EQ(seen[0].header("Range"), "bytes=1000-");
  EXPECT_EQ(read_file(target(e)), body);
}

TEST_F(PatchDownload, AWholePartialFileNotYetVerifiedAsksForItsLastByte) {
  server.serve("/a", {.body = body});
  PatchFile e = entry("a.MPQ", "/a", body);
  // The whole 300000 bytes are present but the record is not marked complete.
  leave_partial(e, body, "\"v1\"");
  ASSERT_TRUE(run({e}));
  auto seen = server.requests("/a");
  ASSERT_EQ(seen.size(), 1u);
  // Even with every byte saved the engine still makes a request, asking for the last byte:
  // bytes=299999-.
  EXPECT_EQ(seen[0].header("Range"), "bytes=" + std::to_string(body.size() - 1) + "-");
  EXPECT_EQ(read_file(target(e)), body);
}

// Each case plants a record that differs from the entry in one field; the run ignores it and
// downloads from 0, overwriting the 1000 junk bytes.
TEST_F(PatchDownload, ARecordThatDoesNotDescribeTheFileIsDisregarded) {
  server.serve("/a", {.body = body});
  PatchFile e = entry("a.MPQ", "/a", body);
  struct Case {
    std::string_view name;
    Partial record;
  };
  const Case cases[] = {
      {"other url", {server.url("/old"), e.size, e.hash, "\"v1\"", false}},
      {"other size", {e.url, e.size + 1, e.hash, "\"v1\"", false}},
      {"other hash", {e.url, e.size, "0123456789abcdef0123456789abcdef", "\"v1\"", false}},
      {"hash in other case",
       {e.url, e.size,
        [&] {
          std::string h = *e.hash;
          // The cast to unsigned char keeps toupper defined for every byte; the uppercased hash
          // must count as a different hash.
          for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          return h;
        }(),
        "\"v1\"", false}},
      {"no hash", {e.url, e.size, std::nullopt, "\"v1\"", false}},
      {"tag that is not a strong tag", {e.url, e.size, e.hash, "\"v1\"\r\nX-Injected: 1\r\nX: \"", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.serve("/a", {.body = body});
    // The etag argument is ignored because c.record replaces the whole record.
    leave_partial(e, std::string(1000, 'x'), std::nullopt, false, c.record);
    ASSERT_TRUE(run({e}));
    auto seen = server.requests("/a");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].header("Range"));
    // The tag in the last case carries CR LF and an extra header line; this checks that no such
    // header reaches the server.
    EXPECT_FALSE(seen[0].header("X-Injected"));
    EXPECT_EQ(read_file(target(e)), body);
  }
}

TEST_F(PatchDownload, ACompleteRecordInstallsWithoutARequest) {
  server.serve("/a", {.body = body});
  PatchFile e = entry("a.MPQ", "/a", body);
  // A record marked complete beside a whole partial file means the bytes were already received and
  // checked.
  leave_partial(e, body, std::nullopt, true);
  ASSERT_TRUE(run({e}));
  EXPECT_EQ(server.hits("/a"), 0u);
  EXPECT_EQ(read_file(target(e)), body);
  EXPECT_TRUE(no_partial_files(e));
  auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  // The only event is the installed one, with speed 0.0 and all 300000 bytes counted.
  EXPECT_EQ(
      events[0].text,
      R"({"file":"a.MPQ","file_index":1,"file_count":1,"bytes":300000,"total_bytes":300000,"speed_mbs":0.0})");
}

// The product's back-off on a clock that only the download's waits move. Each attempt's first
// event comes before the wait that precedes its request, so the gaps between a file's events are
// 0 (a failed first attempt costs no time), then each wait, the last one ending at the install
// event or at the cycle that gives up.
TEST_F(PatchDownload, EachFileIsRetriedFourTimesAfterOneTwoFourAndEightSeconds) {
  struct File {
    std::vector<int> statuses;     // the answers in turn, the last one repeated
    std::vector<long long> waits;  // seconds, before each retry
  };
  struct Case {
    std::string_view name;
    std::vector<File> files;
    bool installed;
  };
  const Case cases[] = {
      {"the first attempt succeeds", {{{200}, {}}}, true},
      {"one retry", {{{503, 200}, {1}}}, true},
      {"three retries", {{{503, 503, 503, 200}, {1, 2, 4}}}, true},
      {"four retries, over every transient status", {{{408, 429, 500, 502, 200}, {1, 2, 4, 8}}}, true},
      {"a fifth failure gives up", {{{504}, {1, 2, 4, 8}}}, false},
      {"each file has retries of its own",
       {{{503, 503, 503, 503, 200}, {1, 2, 4, 8}}, {{503, 200}, {1}}},
       true},
  };
  // Product timings replace the fast test ones, so the waits checked are the real back-off of 1,
  // 2, 4 and 8 seconds.
  options.timings = DownloadTimings{};
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++row;
    // A new clock and app for each row, so event times start afresh and the gaps belong to this
    // row only.
    test::TurnedClock clock;
    options.timings.clock = &clock;
    test::RecordingApp timed(dir / "timed-app", clock);
    std::vector<PatchFile> files;
    std::vector<std::string> routes;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      // Routes and file paths include the row number so no row sees another's partial files or
      // request counts.
      routes.push_back("/row" + std::to_string(row) + "-" + std::to_string(i));
      server.serve(routes.back(), {.body = body, .statuses = c.files[i].statuses});
      files.push_back(
          entry("row" + std::to_string(row) + "/" + std::to_string(i) + ".MPQ", routes.back(), body));
    }
    auto result = run_patch_download(timed.handle(), options, game_folder(game), files);
    // The fifth failure ends the command with the last status, here 504.
    ASSERT_EQ(result.has_value(), c.installed) << (result ? "" : result.error());
    if (!result) {
      EXPECT_TRUE(result.error().starts_with("[HTTP_504] Download file\n")) << result.error();
    } else {
      for (const PatchFile& f : files) EXPECT_EQ(read_file(target(f)), body) << f.path;
    }

    const auto events = without_data_events(timed.events());
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      SCOPED_TRACE("file " + std::to_string(i + 1));
      std::vector<long long> gaps;  // milliseconds
      std::optional<test::SentEvent> previous;
      for (const auto& e : events) {
        // Events are grouped by file_index (1-based); gaps are measured between a file's
        // consecutive non-data events on the test clock.
        if (e.payload["file_index"] != i + 1) continue;
        if (previous)
          gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(e.at - previous->at).count());
        previous = e;
      }
      // For {503, 503, 503, 200} the expected gaps are {0, 1000, 2000, 4000} ms: the first attempt
      // starts with no wait.
      std::vector<long long> expected = {0};
      for (long long seconds : c.files[i].waits) expected.push_back(seconds * 1000);
      EXPECT_EQ(gaps, expected);
      // One request per wait plus the first, e.g. 5 for four retries.
      EXPECT_EQ(server.hits(routes[i]), c.files[i].waits.size() + 1);
    }
  }
}

TEST_F(PatchDownload, TheFifthFailureEndsWithTheLastErrorAndTheSavedProgress) {
  const std::size_t half = body.size() / 2;
  for (bool with_saved_bytes : {false, true}) {
    SCOPED_TRACE(with_saved_bytes ? "saved bytes" : "nothing saved");
    // Every answer is 503, so all five attempts fail.
    server.serve("/a", {.body = body, .statuses = {503}});
    PatchFile e = entry("a.MPQ", "/a", body);
    // The second pass saves 150000 bytes first, and the error must report them as saved progress.
    if (with_saved_bytes) leave_partial(e, body.substr(0, half), "\"v1\"");
    auto result = run({e});
    ASSERT_FALSE(result);
    EXPECT_EQ(server.hits("/a"), 5u);
    // The message lists the URL, the status line, a missing request id, the target path and the
    // saved bytes, either 0 or 150000 of 300000.
    EXPECT_EQ(result.error(),
              "[HTTP_503] Download file\nURL: " + e.url +
                  "\nServer response: 503 Service Unavailable\nRequest ID: not provided\nFile: " +
                  platform::path_text(target(e)) +
                  "\nSaved progress: " + std::to_string(with_saved_bytes ? half : 0) + " / " +
                  std::to_string(body.size()) + " bytes. Retry will resume when the server supports it.");
  }
}

// Each case fails on its first answer: one request, no retry, and neither partial files nor a
// target are left behind.
TEST_F(PatchDownload, AnswersThatCannotBeMendedEndTheCommandAtOnce) {
  const std::string t = platform::path_text(game / "a.MPQ");
  struct Case {
    std::string_view name;
    Route route;
    std::optional<std::string> hash;  // the entry's, when not the body's
    std::string expected;             // the whole text, or its first line when it ends with "\n"
  };
  const Case cases[] = {
      {"not found", {.body = body, .statuses = {404}}, {}, "[HTTP_404] Download file\n"},
      {"not implemented", {.body = body, .statuses = {501}}, {}, "[HTTP_501] Download file\n"},
      {"range refused at offset 0", {.body = body, .statuses = {416}}, {}, "[HTTP_416] Download file\n"},
      {"no content",
       {.body = body, .statuses = {204}},
       {},
       "[INCOMPLETE] Unexpected download response: 204 No Content"},
      {"gzip", {.body = body, .gzip = true}, {}, encoded_range_error()},
      {"announced length too long",
       {.body = body + "extra"},
       {},
       "[INCOMPLETE] Download response size mismatch\nFile: " + t +
           "\nExpected: 300000 bytes\nReceived: 300005 bytes"},
      {"more data than the size",
       {.body = body + "extra", .length = Length::none},
       {},
       "[INCOMPLETE] Server sent more data than expected\nFile: " + t},
      {"wrong fingerprint",
       {.body = body},
       "0123456789abcdef0123456789abcdef",
       "[INCOMPLETE] Download hash mismatch\nFile: " + t +
           "\nExpected: 0123456789abcdef0123456789abcdef\nReceived: " + fingerprint_of(body)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.serve("/a", c.route);
    PatchFile e = entry("a.MPQ", "/a", body);
    // Only the fingerprint case swaps the entry's hash, so the body arrives whole but does not
    // verify.
    if (c.hash) e.hash = c.hash;
    auto result = run({e});
    ASSERT_FALSE(result);
    // Statuses whose later lines vary are matched by their first line only.
    if (c.expected.ends_with('\n')) {
      EXPECT_TRUE(result.error().starts_with(c.expected)) << result.error();
    } else {
      EXPECT_EQ(result.error(), c.expected);
    }
    EXPECT_EQ(server.hits("/a"), 1u);
    EXPECT_TRUE(no_partial_files(e));
    EXPECT_FALSE(std::filesystem::exists(target(e)));
  }
}

// Each case plants 1000 saved bytes under tag "v1"; an unusable answer to the ranged request costs
// one failure, and the retry fetches the whole file without Range.
TEST_F(PatchDownload, ARangeThatDoesNotFitCostsOneFailureAndStartsAgain) {
  struct Case {
    std::string_view name;
    Route route;
  };
  const Case cases[] = {
      {"other Content-Range", {.body = body, .content_range = "bytes 0-9/10"}},
      {"changed tag", {.body = body, .etag_value = "v2", .honour_if_range = false}},
      {"range rejected", {.body = body, .statuses = {416, 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(game);
    server.serve("/a", c.route);
    PatchFile e = entry("a.MPQ", "/a", body);
    leave_partial(e, body.substr(0, 1000), "\"v1\"");
    ASSERT_TRUE(run({e}));
    auto seen = server.requests("/a");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("Range"), "bytes=1000-");
    // The second attempt drops the saved bytes entirely rather than trying to resume again.
    EXPECT_FALSE(seen[1].header("Range"));
    EXPECT_EQ(read_file(target(e)), body);
  }
}

TEST_F(PatchDownload, AReadOnlyTargetIsReplacedAndARefusedReplacementIsInstalledNextTime) {
  server.serve("/a", {.body = body});
  PatchFile e = entry("a.MPQ", "/a", body);
  std::filesystem::create_directories(game);
  write_file(target(e), "old");
  // Read-only: no write permission here, the read-only attribute on Windows.
  namespace fs = std::filesystem;
  // With write permission removed, the install must still replace the file.
  fs::permissions(target(e), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(run({e}));
  EXPECT_EQ(read_file(target(e)), body);
  // The installed file is left writable again.
  EXPECT_NE(fs::status(target(e)).permissions() & fs::perms::owner_write, fs::perms::none);

#ifndef _WIN32

  // An immutable target refuses the move even to root.
  write_file(target(e), "old");
  // An immutable file cannot be replaced even by a privileged user, so the install step fails
  // after the whole body has arrived.
  ASSERT_EQ(std::system(("chattr +i '" + platform::path_text(target(e)) + "'").c_str()), 0);
  auto refused = run({e});
  // The flag is cleared before any assertion, so a failure cannot leave an undeletable file in the
  // scratch dir.
  ASSERT_EQ(std::system(("chattr -i '" + platform::path_text(target(e)) + "'").c_str()), 0);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("[REPLACE_DENIED] Replace game file\nFile: " +
                                          platform::path_text(target(e))))
      << refused.error();
  // After the refused replace the downloaded bytes stay as the partial file, with the record
  // marked complete for the next run.
  EXPECT_EQ(read_file(paths(e).partial), body);
  EXPECT_TRUE(stored_record(e).complete);

  ASSERT_TRUE(run({e}));
  EXPECT_EQ(server.hits("/a"), 2u);  // the run after the refusal made no request
  EXPECT_EQ(read_file(target(e)), body);
  EXPECT_TRUE(no_partial_files(e));
#endif
}

// A pause drops the open transfer and holds; on resume the engine continues from the saved length
// without counting a failure.
TEST_F(PatchDownload, APauseDropsTheTransferAndTheResumeContinuesWithoutAFailure) {
  // A counted failure would wait a whole minute before its next attempt.
  options.timings.backoff_base = 60s;
  const std::size_t half = body.size() / 2;
  // Counts the engine's sleeps, so the hold during the pause can be seen without timing guesses.
  CountingClock clock;
  options.timings.clock = &clock;
  server.serve("/a", {.body = body, .stall_after = half, .stall = 30s});
  PatchFile e = entry("a.MPQ", "/a", body);
  auto running = std::async(std::launch::async, [&] { return run({e}); });
  ASSERT_TRUE(wait_for_length(paths(e).partial, half));
  app.handle().downloads().pause();
  // Five sleeps after the pause, with still one request and the command not finished, show the
  // engine waiting rather than retrying.
  ASSERT_TRUE(wait_until([&] { return clock.sleeps() >= 5; })) << "the engine holds";
  EXPECT_EQ(server.hits("/a"), 1u);
  EXPECT_EQ(running.wait_for(0ms), std::future_status::timeout);
  app.handle().downloads().resume();
  // The 20 s limit is far below the 60 s back-off, so passing here also shows no failure was
  // counted.
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready);
  ASSERT_TRUE(running.get());
  auto seen = server.requests("/a");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].header("Range"), "bytes=" + std::to_string(half) + "-");
  EXPECT_EQ(read_file(target(e)), body);
  // The resumed cycle starts with a speed-0 event at the saved length.
  auto events = without_data_events(app.events());
  // Three events: the first start at 0, the resumed start at 150000, then the install.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].payload["bytes"], half);
}

// Whoever can write the game folder may leave a link, or a pipe, where the partial file or the record
// lies, beside a record that matches the entry: the download never writes, truncates or creates a
// file through it, starts the file afresh, and installs a regular file.
TEST_F(PatchDownload, ALinkInThePlaceOfAPartialFileOrRecordIsDiscarded) {
  enum class Plant { partial_link, dangling_partial_link, record_link, pipe };
  struct Case {
    std::string_view name;
    Plant plant;
    std::optional<std::string> outside;  // what the file elsewhere holds; none: there is none
    bool complete = false;
    bool honour_range = true;
  };
  // The first 1000 bytes of the body, so a planted partial file would look like a valid resume.
  const std::string head = body.substr(0, 1000);
  const Case cases[] = {
      {"partial links out, the server would resume", Plant::partial_link, head},
      {"partial links out, the server sends the whole file", Plant::partial_link, head, false, false},
      {"partial links out to a whole copy, record complete", Plant::partial_link, body, true},
      {"partial is a dangling link", Plant::dangling_partial_link, std::nullopt},
      {"record links out", Plant::record_link, ""},
#ifndef _WIN32
      {"partial is a named pipe", Plant::pipe, std::nullopt},  // no named pipe in Windows' file system
#endif
  };
  const std::filesystem::path outside = dir / "outside";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(game);
    std::filesystem::remove(outside);
    server.serve("/a", {.body = body, .honour_range = c.honour_range});
    PatchFile e = entry("Data/p.MPQ", "/a", body);
    const Partial record{e.url, e.size, e.hash, "\"v1\"", c.complete};
    std::filesystem::create_directories(target(e).parent_path());
    std::string outside_bytes = c.outside.value_or("");
    // For a linked record the outside file holds a valid record for this entry, so only the link
    // itself can make the engine discard it.
    if (c.plant == Plant::record_link) outside_bytes = to_json(record);
    if (c.outside) write_file(outside, outside_bytes);
    std::error_code linked;
    switch (c.plant) {
      case Plant::partial_link:
      case Plant::dangling_partial_link:
        std::filesystem::create_symlink(outside, paths(e).partial, linked);
        ASSERT_TRUE(save_partial(paths(e).resume, record));
        break;
      case Plant::record_link:
        write_file(paths(e).partial, head);
        std::filesystem::create_symlink(outside, paths(e).resume, linked);
        break;
      case Plant::pipe:
#ifndef _WIN32
        // A FIFO where the partial file should be; the run must not open it for writing or block
        // on it.
        ASSERT_EQ(mkfifo(paths(e).partial.c_str(), 0644), 0);
        ASSERT_TRUE(save_partial(paths(e).resume, record));
#endif
        break;
    }
    if (linked) GTEST_SKIP() << "this system makes no links: " << linked.message();  // MinGW, wine

    auto result = run({e});
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(std::filesystem::is_symlink(target(e)));
    // Compared with == so a failure does not print 300 KB.
    EXPECT_TRUE(read_file(target(e)) == body);  // not printed: 300 KB
    EXPECT_TRUE(no_partial_files(e));
    if (c.outside) {
      EXPECT_TRUE(read_file(outside) == outside_bytes) << "the file outside changed";
    } else {
      // symlink_status also sees a link, so this checks that nothing at all was created at the
      // outside path through a dangling link.
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside)));
    }
    auto seen = server.requests("/a");
    // One request, never ranged: whatever was planted, the file starts afresh.
    EXPECT_EQ(seen.size(), 1u);
    for (const auto& request : seen) EXPECT_FALSE(request.header("Range"));
  }
}

// A folder of the entry's path may be a link: one that stays inside the game folder is followed, one
// that leads out of it refuses the entry before anything is made there.
TEST_F(PatchDownload, AFolderLinkThatLeadsOutOfTheGameFolderIsRefused) {
  server.serve("/a", {.body = body});
  std::filesystem::create_directories(game / "Data" / "enUS");
  std::error_code linked;
  // A link from Data/enus to Data/enUS stays inside the game folder and is followed.
  std::filesystem::create_directory_symlink(game / "Data" / "enUS", game / "Data" / "enus", linked);
  if (linked) GTEST_SKIP() << "this system makes no folder links: " << linked.message();  // MinGW, wine
  PatchFile inside = entry("Data/enus/locale.MPQ", "/a", body);
  ASSERT_TRUE(run({inside}));
  EXPECT_EQ(read_file(game / "Data" / "enUS" / "locale.MPQ"), body);

  std::filesystem::create_directories(dir / "elsewhere");
  // Out points to a folder outside the game folder, so any entry under it, at any depth, must be
  // refused.
  std::filesystem::create_directory_symlink(dir / "elsewhere", game / "Out");
  for (const char* path : {"Out/p.MPQ", "Out/deeper/p.MPQ"}) {
    SCOPED_TRACE(path);
    auto result = run({entry(path, "/a", body)});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::string("[FILE_IO] Check game file path\nFile: ") + path +
                                  "\nA link on the way leads out of the game folder");
    // Refused before anything is created: neither a folder nor a file appears in elsewhere.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
  }
  // Only the first, inside-folder run made a request.
  EXPECT_EQ(server.hits("/a"), 1u);
}

TEST_F(PatchDownload, APathOutsideTheGameFolderIsRefusedBeforeAnyRequest) {
  server.serve("/a", {.body = body});
  PatchFile good = entry("a.MPQ", "/a", body);
  // Data/../../escape.MPQ resolves to dir/escape.MPQ, one level above the game folder.
  PatchFile bad = entry("Data/../../escape.MPQ", "/a", body);
  auto result = run({good, bad});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "[FILE_IO] Check game file path\nFile: Data/../../escape.MPQ\n"
            "The path does not name a file inside the game folder");
  // The files are handled in list order: the good entry installs first, and the bad one fails its
  // path check before any request.
  EXPECT_EQ(server.hits("/a"), 1u);  // the entry before it was installed
  EXPECT_FALSE(std::filesystem::exists(dir / "escape.MPQ"));
}

}  // namespace
}  // namespace marloch::download
