// The Authenticode check against real signatures made by osslsigncode. On Linux the root that is
// trusted is the one OpenSSL is given; Windows trusts the roots of its own store, which the test
// root is not in, and wine checks neither the chain nor the certificate's use. The decision over
// the answers Windows gives there: win32/platform_errors_test.cpp.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "../support/recording_program.hpp"
#include "../support/scratch_dir.hpp"
#include "../support/signed_programs.hpp"
#include "../support/wine.hpp"
#include "platform/code_signature.hpp"
#include "platform/files.hpp"

namespace marloch::platform {
namespace {

using test::read_file;
using test::write_file;

std::uint32_t u32_at(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 4; i-- > 0;) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}
void put_u32(std::string& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// Where a PE32+ program's certificate table directory entry lies (the table's offset, then its size).
std::size_t certificate_directory_at(const std::string& program) {
  const std::size_t optional_header = u32_at(program, 0x3C) + 24;
  return optional_header + 112 + 4 * 8;
}

// The signed program with `extra` added at the end of its certificate table, and the table's size
// grown to match; `in_entry` grows the signature's entry (WIN_CERTIFICATE's dwLength) too. Neither
// the image digest nor the signature covers these bytes or sizes.
std::string with_certificate_table_grown(std::string program, const std::string& extra, bool in_entry) {
  const std::size_t directory = certificate_directory_at(program);
  const std::size_t table = u32_at(program, directory);
  put_u32(program, directory + 4, u32_at(program, directory + 4) + static_cast<std::uint32_t>(extra.size()));
  if (in_entry) put_u32(program, table, u32_at(program, table) + static_cast<std::uint32_t>(extra.size()));
  return program + extra;
}

class CodeSignatureTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { fixtures_ = std::make_unique<test::SignedPrograms>(); }
  static void TearDownTestSuite() { fixtures_.reset(); }
#ifndef _WIN32
  void SetUp() override {
    setenv("SSL_CERT_FILE", fixtures_->ca().c_str(), 1);
    setenv("SSL_CERT_DIR", (scratch_.path() / "no-system-certificates").c_str(), 1);
  }
#endif

  // The check as the update helper makes it: the program opened in a folder of this user's alone.
  std::expected<void, std::string> check(const std::string& program, std::string_view publisher) {
    const std::filesystem::path folder = scratch_ / "private";
    if (auto made = create_private_folder(folder); !made) return std::unexpected(made.error().description());
    write_file(folder / "candidate.exe", program);
    return check_file(folder / "candidate.exe", publisher);
  }
  static std::expected<void, std::string> check_file(const std::filesystem::path& program,
                                                     std::string_view publisher) {
    auto opened = VerifiedProgram::open(program, publisher);
    if (!opened) return std::unexpected(opened.error());
    return {};
  }

  static inline std::unique_ptr<test::SignedPrograms> fixtures_;
  test::ScratchDir scratch_;
};

TEST_F(CodeSignatureTest, PublisherSignedProgramPasses) {
  // Under wine, which checks no chain, the signer and its fingerprint are still found.
  if (test::is_windows() && !test::under_wine()) GTEST_SKIP() << "Windows does not trust the test root";
  const auto result = check(read_file(fixtures_->program("publisher")), fixtures_->fingerprint("publisher"));
  EXPECT_TRUE(result.has_value()) << result.error();
}

TEST_F(CodeSignatureTest, RefusesEveryProgramThatIsNotThePublishersUnchanged) {
  const std::string signed_program = read_file(fixtures_->program("publisher"));
  std::string flipped_in_code = signed_program;
  flipped_in_code[0x400] = static_cast<char>(flipped_in_code[0x400] ^ 1);
  // The last byte of the signature's DER: the signature value itself.
  std::string flipped_in_signature = signed_program;
  const std::size_t last = signed_program.find_last_not_of('\0');
  flipped_in_signature[last] = static_cast<char>(flipped_in_signature[last] ^ 1);
  const std::string publisher = fixtures_->fingerprint("publisher");

  struct Case {
    const char* name;
    std::string program;
    std::filesystem::path trusted_root;  // OpenSSL's (Linux)
    std::string publisher;
    const char* why;
  };
  // The certificate table is judged alike on both systems, before the signature itself.
  const char* const not_signed = "not signed";
  const char* const appended = "end of the file";
  const char* const not_a_program = "no MZ header";
  const char* const beyond_the_signature = "holds more than its signature";
  const char* const untrusted = "does not verify";
#ifdef _WIN32
  // Windows words every refusal of its own as "the signature does not verify: " and the system's text.
  const char* const changed = untrusted;
  // Under wine the chain counts as trusted: only the signer tells.
  const char* const foreign = test::under_wine() ? "not the launcher's publisher" : untrusted;
#else
  const char* const changed = "changed after it was signed";
  const char* const foreign = "not the launcher's publisher";
#endif
  std::string second_entry("\x48\0\0\0\0\x02\x02\0", 8);  // 72 bytes, revision 2, PKCS#7
  second_entry += std::string(64, 'M');
  std::vector<Case> cases = {
      {"unsigned", read_file(fixtures_->program("unsigned")), fixtures_->ca(), publisher, not_signed},
      {"byte flipped in the code", flipped_in_code, fixtures_->ca(), publisher, changed},
      {"byte flipped in the signature", flipped_in_signature, fixtures_->ca(), publisher, untrusted},
      {"data appended after the signature", signed_program + "MZ payload", fixtures_->ca(), publisher,
       appended},
      {"64 bytes inside the signature's entry",
       with_certificate_table_grown(signed_program, std::string(64, 'M'), true), fixtures_->ca(), publisher,
       beyond_the_signature},
      {"64 zero bytes inside the signature's entry",
       with_certificate_table_grown(signed_program, std::string(64, '\0'), true), fixtures_->ca(), publisher,
       beyond_the_signature},
      {"a second entry in the table", with_certificate_table_grown(signed_program, second_entry, false),
       fixtures_->ca(), publisher, beyond_the_signature},
      {"signed by someone else", read_file(fixtures_->program("foreign")), fixtures_->ca(), publisher,
       foreign},
      {"not a program", "just text", fixtures_->ca(), publisher, not_a_program},
  };
  if (!test::under_wine()) {
    cases.insert(cases.end(), {{"publisher's certificate under an untrusted root", signed_program,
                                fixtures_->other_ca(), publisher, untrusted},
                               {"certificate not for code signing", read_file(fixtures_->program("mailer")),
                                fixtures_->ca(), fixtures_->fingerprint("mailer"),
                                test::is_windows() ? untrusted : "not for code signing"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifndef _WIN32
    setenv("SSL_CERT_FILE", c.trusted_root.c_str(), 1);
#endif
    const auto result = check(c.program, c.publisher);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find(c.why), std::string::npos) << result.error();
  }
}

TEST_F(CodeSignatureTest, MissingFileIsRefused) {
  EXPECT_FALSE(check_file(scratch_ / "absent.exe", fixtures_->fingerprint("publisher")).has_value());
}

// The update helper's check, on the file it holds, judges the certificate table as the check above.
TEST_F(CodeSignatureTest, TheHeldInstallerHoldsItsSignatureAndNothingMore) {
  const std::filesystem::path folder = scratch_ / "Marloch Launcher";
  ASSERT_TRUE(create_private_folder(folder).has_value());
  const std::filesystem::path installer = folder / "pending-update.exe";
  const std::string signed_program = read_file(fixtures_->program("publisher"));
  // Windows trusts no test root; wine checks no chain.
  if (!test::is_windows() || test::under_wine()) {
    write_file(installer, signed_program);
    const auto unchanged = VerifiedProgram::open(installer, fixtures_->fingerprint("publisher"));
    EXPECT_TRUE(unchanged.has_value()) << unchanged.error();
  }
  write_file(installer, with_certificate_table_grown(signed_program, std::string(64, 'M'), true));
  const auto grown = VerifiedProgram::open(installer, fixtures_->fingerprint("publisher"));
  ASSERT_FALSE(grown.has_value());
  EXPECT_NE(grown.error().find("holds more than its signature"), std::string::npos) << grown.error();
}

#ifndef _WIN32  // the held installer's start under wine: win32/updater_under_wine.py
// The installer as the update helper finds it, with a stand-in for wine on PATH that records its
// arguments and the bytes of the program it was given.
class VerifiedProgramTest : public CodeSignatureTest {
 protected:
  void SetUp() override {
    CodeSignatureTest::SetUp();
    std::filesystem::create_directories(folder);
    chmod(folder.c_str(), 0700);
    std::filesystem::create_directories(scratch_ / "bin");
    write_file(scratch_ / "bin" / "wine",
               "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record.string() +
                   ".args'\ncat \"$1\" > '" + record.string() + ".part' && mv '" + record.string() +
                   ".part' '" + record.string() + "'\n");
    chmod((scratch_ / "bin" / "wine").c_str(), 0755);
    old_path_ = std::getenv("PATH");
    setenv("PATH", ((scratch_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

  std::expected<VerifiedProgram, std::string> open() {
    return VerifiedProgram::open(installer, fixtures_->fingerprint("publisher"));
  }

  std::filesystem::path folder = scratch_ / "Marloch Launcher";
  std::filesystem::path installer = folder / "pending-update.exe";
  std::filesystem::path record = scratch_ / "wine-record";

 private:
  std::string old_path_;
};

// Between the check and the start, whoever can write the folder or the file may put another program
// there: the program that runs is still the one that was checked.
TEST_F(VerifiedProgramTest, StartsTheCheckedProgramWhateverLiesAtThePathByThen) {
  const std::string signed_program = read_file(fixtures_->program("publisher"));
  const std::string unsigned_program = read_file(fixtures_->program("unsigned"));
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> meddle;
  };
  const Case cases[] = {
      {"left alone", [](const std::filesystem::path&) {}},
      {"replaced by an unsigned program",
       [&](const std::filesystem::path& path) {
         write_file(path.string() + ".new", unsigned_program);
         std::filesystem::rename(path.string() + ".new", path);
       }},
      {"rewritten in place", [&](const std::filesystem::path& path) { write_file(path, unsigned_program); }},
      {"deleted", [](const std::filesystem::path& path) { std::filesystem::remove(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(record);
    write_file(installer, signed_program);
    auto program = open();
    ASSERT_TRUE(program) << program.error();
    c.meddle(installer);
    auto started = program->start_hidden({"/S"});
    ASSERT_TRUE(started) << started.error();
    const auto ran = test::wait_for_record(record);
    ASSERT_TRUE(ran.has_value());
    EXPECT_TRUE(*ran == signed_program) << "the program that ran is not the one that was checked";
    const std::string args = read_file(record.string() + ".args");
    EXPECT_TRUE(args.starts_with("/proc/self/fd/")) << args;
    EXPECT_TRUE(args.ends_with("\n/S\n")) << args;
  }
}

TEST_F(VerifiedProgramTest, RefusesWhatIsNotTheSignedProgramOfThisUsersOwnFolder) {
  const std::filesystem::path signed_program = fixtures_->program("publisher");
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* why;
  };
  const Case cases[] = {
      {"unsigned", [&] { std::filesystem::copy_file(fixtures_->program("unsigned"), installer); },
       "not signed"},
      {"missing", [] {}, "No such file or directory"},
      {"a link to a signed program", [&] { std::filesystem::create_symlink(signed_program, installer); },
       "Too many levels of symbolic links"},
      {"a named pipe", [&] { ASSERT_EQ(mkfifo(installer.c_str(), 0600), 0); }, "not a regular file"},
      {"a folder", [&] { std::filesystem::create_directory(installer); }, "not a regular file"},
      {"in a folder others can write",
       [&] {
         std::filesystem::copy_file(signed_program, installer);
         chmod(folder.c_str(), 01777);
       },
       "is not a folder of this user alone"},
      {"in a folder of another user",
       [&] {
         std::filesystem::copy_file(signed_program, installer);
         ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);  // nobody
       },
       "is not a folder of this user alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    chmod(folder.c_str(), 0700);
    c.prepare();
    const auto program = open();
    ASSERT_FALSE(program.has_value());
    EXPECT_NE(program.error().find(c.why), std::string::npos) << program.error();
  }
  EXPECT_FALSE(std::filesystem::exists(record));
}

#endif

}  // namespace
}  // namespace marloch::platform
