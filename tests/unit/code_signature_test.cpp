// The Authenticode check against real signatures made by osslsigncode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../support/scratch_dir.hpp"
#include "../support/signed_programs.hpp"
#include "platform/code_signature.hpp"

namespace marloch::platform {
namespace {

using test::read_file;
using test::write_file;

class CodeSignatureTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { fixtures_ = std::make_unique<test::SignedPrograms>(); }
  static void TearDownTestSuite() { fixtures_.reset(); }
  void SetUp() override {
    setenv("SSL_CERT_FILE", fixtures_->ca().c_str(), 1);
    setenv("SSL_CERT_DIR", (scratch_.path() / "no-system-certificates").c_str(), 1);
  }

  static inline std::unique_ptr<test::SignedPrograms> fixtures_;
  test::ScratchDir scratch_;
};

TEST_F(CodeSignatureTest, PublisherSignedProgramPasses) {
  const auto result =
      check_publisher_signature(fixtures_->program("publisher"), fixtures_->fingerprint("publisher"));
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
    std::filesystem::path trusted_root;
    std::string publisher;
    const char* why;
  };
  const Case cases[] = {
      {"unsigned", read_file(fixtures_->program("unsigned")), fixtures_->ca(), publisher, "not signed"},
      {"byte flipped in the code", flipped_in_code, fixtures_->ca(), publisher,
       "changed after it was signed"},
      {"byte flipped in the signature", flipped_in_signature, fixtures_->ca(), publisher, "does not verify"},
      {"data appended after the signature", signed_program + "MZ payload", fixtures_->ca(), publisher,
       "end of the file"},
      {"signed by someone else", read_file(fixtures_->program("foreign")), fixtures_->ca(), publisher,
       "not the launcher's publisher"},
      {"publisher's certificate under an untrusted root", signed_program, fixtures_->other_ca(), publisher,
       "does not verify"},
      {"certificate not for code signing", read_file(fixtures_->program("mailer")), fixtures_->ca(),
       fixtures_->fingerprint("mailer"), "not for code signing"},
      {"not a program", "just text", fixtures_->ca(), publisher, "no MZ header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path candidate = scratch_ / "candidate.exe";
    write_file(candidate, c.program);
    setenv("SSL_CERT_FILE", c.trusted_root.c_str(), 1);
    const auto result = check_publisher_signature(candidate, c.publisher);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find(c.why), std::string::npos) << result.error();
  }
}

TEST_F(CodeSignatureTest, MissingFileIsRefused) {
  EXPECT_FALSE(
      check_publisher_signature(scratch_ / "absent.exe", fixtures_->fingerprint("publisher")).has_value());
}

}  // namespace
}  // namespace marloch::platform
