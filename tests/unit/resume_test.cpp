/*
 * Unit tests for the download-resume helpers: naming the partial and progress-record files,
 * filtering and comparing strong ETags, checking a Content-Range reply, verifying a finished
 * download by size and fingerprint, saving the JSON progress record and deleting a partial file.
 * Most tests are tables of cases, each compared on its own with the input echoed on failure. File
 * tests work inside a ScratchDir. The reset test makes deletion fail differently per platform: an
 * open handle without delete sharing on Windows, and running as nobody in a root-owned folder
 * elsewhere.
 */
#include "download/resume.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#ifndef _WIN32
#include "../support/as_nobody.hpp"
#endif
#include "../support/scratch_dir.hpp"
#include "download/stat_cache.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::download {
namespace {

using platform::path_text;
using test::read_file;
using test::ScratchDir;
using test::write_file;

TEST(PartialPaths, AppendToTheWholePathAndKeepItsSeparators) {
  // The input mixes backslashes and forward slashes, and the expected strings keep both, so the
  // suffixes are appended to the text as given with no separator normalising.
  auto paths = partial_paths("C:\\Games\\WoW\\Data/enUS/patch-enUS-4.MPQ");
  EXPECT_EQ(paths.partial.string(), "C:\\Games\\WoW\\Data/enUS/patch-enUS-4.MPQ.download");
  EXPECT_EQ(paths.resume.string(), "C:\\Games\\WoW\\Data/enUS/patch-enUS-4.MPQ.download.json");
}

TEST(StrongEtag, OnlyAQuotedPrintableValueCounts) {
  struct Case {
    std::optional<std::string> header;
    std::optional<std::string> expected;
  };
  // The expected values show that only a value wrapped in double quotes survives, and it is
  // returned unchanged. A weak W/ prefix, no quotes, a 0x7f byte, bytes above 0x7f, an empty
  // string or no header all give nullopt, while a tab and a space inside the quotes still pass.
  const Case cases[] = {
      {"\"abc\"", "\"abc\""},       {"W/\"abc\"", std::nullopt},
      {"abc", std::nullopt},        {"\"", "\""},  // its first and last byte are the same quote
      {"\"a\tb c\"", "\"a\tb c\""}, {"\"ab\xC3\xA9\"", std::nullopt},
      {"\"ab\x7f\"", std::nullopt}, {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strong_etag(c.header), c.expected) << c.header.value_or("(no header)");
  }
}

TEST(ParseContentRange, MatchesExactlyTheRestOfTheFile) {
  struct Case {
    std::string_view value;
    std::uint64_t offset;
    std::uint64_t size;
    bool expected;
  };
  // Each case gives a header, the offset already on disk and the full size. A range counts only
  // when its first byte equals the offset, its last byte equals size - 1 and its total equals
  // size; for offset 100 and size 1000 that is exactly 100-999/1000. One leading plus is accepted,
  // but a capitalised unit, extra spaces, a star total, a missing part, a doubled or lone sign, a
  // minus and numbers too large for 64 bits are all rejected.
  const Case cases[] = {
      {"bytes 100-999/1000", 100, 1000, true},
      {"bytes +100-999/1000", 100, 1000, true},
      {"bytes 999-999/1000", 999, 1000, true},
      {"bytes 100-999/*", 100, 1000, false},
      {"bytes 100-998/1000", 100, 1000, false},
      {"Bytes 100-999/1000", 100, 1000, false},
      {"bytes 100-999/1001", 100, 1000, false},
      {"bytes  100-999/1000", 100, 1000, false},
      {"bytes 101-999/1000", 100, 1000, false},
      {"bytes 100 -999/1000", 100, 1000, false},
      {"bytes ++100-999/1000", 100, 1000, false},
      {"bytes +-999/1000", 100, 1000, false},
      {"bytes 100-999", 100, 1000, false},
      {"bytes 100/1000", 100, 1000, false},
      {"bytes 100-99999999999999999999/1000", 100, 1000, false},
      {"bytes 0-18446744073709551615/0", 0, 0, false},  // the largest last byte never fits
      {"bytes 0--1/0", 0, 0, false},
      {"", 100, 1000, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_content_range(c.value, c.offset, c.size), c.expected)
        << "'" << c.value << "' offset " << c.offset << " size " << c.size;
  }
}

TEST(SameEtag, AbsentMatchesOnlyAbsent) {
  // Absent on both sides matches and absent against present does not. Present tags compare byte
  // for byte, so a difference in letter case is a mismatch.
  EXPECT_TRUE(same_etag(std::nullopt, std::nullopt));
  EXPECT_FALSE(same_etag(std::nullopt, "\"a\""));
  EXPECT_TRUE(same_etag("\"a\"", "\"a\""));
  EXPECT_FALSE(same_etag("\"a\"", "\"A\""));
}

TEST(VerifyDownload, ChecksSizeThenFingerprint) {
  ScratchDir dir;
  const std::string content(200'000, 'x');
  write_file(dir / "f.download", content);
  // The fingerprint of the written content serves as the reference, so cases can pass it
  // unchanged, upper-cased or cut short.
  const std::string hash = *file_fingerprint(dir / "f.download");
  std::string upper = hash;
  // The cast to unsigned char keeps std::toupper defined for every byte value.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string target = path_text(dir / "f");

  struct Case {
    std::string_view name;
    std::uint64_t size;
    std::optional<std::string> hash;
    std::string expected_error;  // empty: passes
  };
  // Size is checked first: with 200001 expected, the error reports the size even though the
  // fingerprint would match. Fingerprints compare regardless of letter case, but a 31-character
  // prefix fails, so the whole string must match. Every error names the target path, not the
  // .download file.
  const Case cases[] = {
      {"right size, no hash", 200'000, std::nullopt, ""},
      {"right fingerprint", 200'000, hash, ""},
      {"upper-case fingerprint", 200'000, upper, ""},
      {"one byte short", 200'001, hash,
       "[INCOMPLETE] Download size mismatch\nFile: " + target +
           "\nExpected: 200001 bytes\nReceived: 200000 bytes"},
      {"fingerprint prefix", 200'000, hash.substr(0, 31),
       "[INCOMPLETE] Download hash mismatch\nFile: " + target + "\nExpected: " + hash.substr(0, 31) +
           "\nReceived: " + hash},
      {"other fingerprint", 200'000, "0123456789ABCDEF0123456789abcdef",
       "[INCOMPLETE] Download hash mismatch\nFile: " + target +
           "\nExpected: 0123456789ABCDEF0123456789abcdef\nReceived: " + hash},
  };
  for (const Case& c : cases) {
    // The record holds the target path, a URL, the expected size and an optional fingerprint; the
    // partial file is passed separately and is the one that gets read.
    auto result = verify_download({dir / "f", "http://x/f", c.size, c.hash}, dir / "f.download");
    EXPECT_EQ(result ? std::string() : result.error(), c.expected_error) << c.name;
  }
}

TEST(VerifyDownload, AMissingPartialFileIsAFileError) {
  ScratchDir dir;
  // No f.download was written, so reading it fails. The error names the partial file and then
  // carries the operating system's message, so only the start is compared.
  auto result = verify_download({dir / "f", "http://x/f", 0, std::nullopt}, dir / "f.download");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with(
      "[FILE_IO] Check downloaded file\nFile: " + path_text(dir / "f.download") + "\nWindows error: "))
      << result.error();
}

TEST(SavePartial, WritesTheCompactRecordAsTheWholeFile) {
  ScratchDir dir;
  // The 500 spaces written first show that the save replaces the whole file; writing over only its
  // start would leave trailing spaces behind the record.
  write_file(dir / "f.download.json", std::string(500, ' '));
  ASSERT_TRUE(save_partial(dir / "f.download.json", {"http://x/f", 12, std::nullopt, "\"e\"", false}));
  EXPECT_EQ(read_file(dir / "f.download.json"),
            R"({"url":"http://x/f","size":12,"hash":null,"etag":"\"e\"","complete":false})");

  // Saving into a folder that does not exist fails with a FILE_IO error.
  auto failed =
      save_partial(dir / "missing" / "f.download.json", {"u", 1, std::nullopt, std::nullopt, false});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("[FILE_IO] Save download progress\nFile: ")) << failed.error();
}

TEST(ResetPartial, AMissingFileCountsAsDeletedAndARefusedDeleteIsReported) {
  ScratchDir dir;
  // Deleting a file that is not there still succeeds.
  EXPECT_TRUE(reset_partial(dir / "gone.download"));
  write_file(dir / "kept.download", "x");
#ifdef _WIN32
  // On Windows a program that holds the file open without sharing its deletion keeps it.
  HANDLE held = CreateFileW((dir / "kept.download").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The reset runs while the handle is open, so the delete is refused; the handle is closed only
  // afterwards.
  auto reset = reset_partial(dir / "kept.download");
  CloseHandle(held);
  const std::string answer = reset ? std::string("deleted") : reset.error();
  const std::string expected_start = "[FILE_LOCKED] Reset partial download\nFile: ";
#else
  // The scratch folder belongs to root: an unprivileged user may not delete in it.
  std::string answer = test::run_as_nobody([&] {
    auto r = reset_partial(dir / "kept.download");
    return r ? std::string("deleted") : r.error();
  });
  const std::string expected_start = "[PERMISSION] Reset partial download\nFile: ";
#endif
  // On either platform the refusal must name the file, and the file must still exist.
  EXPECT_TRUE(answer.starts_with(expected_start + path_text(dir / "kept.download"))) << answer;
  EXPECT_TRUE(std::filesystem::exists(dir / "kept.download"));
}

}  // namespace
}  // namespace marloch::download
