// The Authenticode check against real signatures: a small Windows program built with mingw-w64 and
// signed by osslsigncode with certificates from a CA made here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../support/scratch_dir.hpp"
#include "platform/code_signature.hpp"

namespace marloch::platform {
namespace {

using test::read_file;
using test::ScratchDir;
using test::write_file;

void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

class CodeSignatureTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    const std::string d = dir_->path().string() + "/";
    write_file(*dir_ / "leaf.cnf",
               "[leaf]\nbasicConstraints = CA:FALSE\nkeyUsage = digitalSignature\nextendedKeyUsage = codeSigning\n"
               "[mail]\nbasicConstraints = CA:FALSE\nkeyUsage = digitalSignature\nextendedKeyUsage = emailProtection\n");
    for (const char* ca : {"ca", "other-ca"})
      run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + std::string(ca) + " -keyout " + d + ca +
          ".key -out " + d + ca + ".pem");
    // publisher and foreign sign code; mailer is the publisher's kind of certificate for mail only.
    for (auto [name, ext] : {std::pair{"publisher", "leaf"}, {"foreign", "leaf"}, {"mailer", "mail"}}) {
      const std::string n = d + name;
      run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + std::string(name) + " -keyout " + n + ".key -out " + n +
          ".csr");
      run("openssl x509 -req -days 2 -in " + n + ".csr -CA " + d + "ca.pem -CAkey " + d + "ca.key -CAcreateserial" +
          " -extfile " + d + "leaf.cnf -extensions " + ext + " -out " + n + ".pem");
    }
    write_file(*dir_ / "program.c", "int main(void) { return 0; }\n");
    run("x86_64-w64-mingw32-gcc -Os -o " + d + "unsigned.exe " + d + "program.c");
    for (const char* signer : {"publisher", "foreign", "mailer"})
      run("osslsigncode sign -h sha256 -certs " + d + signer + ".pem -key " + d + signer + ".key -in " + d +
          "unsigned.exe -out " + d + signer + ".exe");
    publisher_sha256_ = fingerprint(d + "publisher.pem");
    mailer_sha256_ = fingerprint(d + "mailer.pem");
  }
  static void TearDownTestSuite() { delete dir_; }

  // As openssl prints it: upper case with colons.
  static std::string fingerprint(const std::string& pem) {
    const std::string out = dir_->path() / "fingerprint.txt";
    run("openssl x509 -noout -fingerprint -sha256 -in " + pem + " -out " + out);
    std::string text = read_file(out);
    return text.substr(text.find('=') + 1, 95);
  }

  void SetUp() override {
    setenv("SSL_CERT_FILE", (dir_->path() / "ca.pem").c_str(), 1);
    setenv("SSL_CERT_DIR", (dir_->path() / "no-such-dir").c_str(), 1);
  }

  static inline ScratchDir* dir_ = nullptr;
  static inline std::string publisher_sha256_;
  static inline std::string mailer_sha256_;
};

TEST_F(CodeSignatureTest, PublisherSignedProgramPasses) {
  const auto result = check_publisher_signature(dir_->path() / "publisher.exe", publisher_sha256_);
  EXPECT_TRUE(result.has_value()) << result.error();
}

TEST_F(CodeSignatureTest, RefusesEveryProgramThatIsNotThePublishersUnchanged) {
  const std::string signed_program = read_file(dir_->path() / "publisher.exe");
  std::string flipped_in_code = signed_program;
  flipped_in_code[0x400] = static_cast<char>(flipped_in_code[0x400] ^ 1);
  // The last byte of the signature's DER: the signature value itself.
  std::string flipped_in_signature = signed_program;
  std::size_t last = signed_program.find_last_not_of('\0');
  flipped_in_signature[last] = static_cast<char>(flipped_in_signature[last] ^ 1);

  struct Case {
    const char* name;
    std::string program;
    std::string ca;  // trusted root
    std::string publisher;
    const char* why;
  };
  const Case cases[] = {
      {"unsigned", read_file(dir_->path() / "unsigned.exe"), "ca", publisher_sha256_, "not signed"},
      {"byte flipped in the code", flipped_in_code, "ca", publisher_sha256_, "changed after it was signed"},
      {"byte flipped in the signature", flipped_in_signature, "ca", publisher_sha256_, "does not verify"},
      {"data appended after the signature", signed_program + "MZ payload", "ca", publisher_sha256_, "end of the file"},
      {"signed by someone else", read_file(dir_->path() / "foreign.exe"), "ca", publisher_sha256_, "not the launcher's publisher"},
      {"publisher's certificate from an untrusted root", signed_program, "other-ca", publisher_sha256_, "does not verify"},
      {"certificate not for code signing", read_file(dir_->path() / "mailer.exe"), "ca", mailer_sha256_, "not for code signing"},
      {"not a program", "just text", "ca", publisher_sha256_, "no MZ header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir_->path() / "candidate.exe", c.program);
    setenv("SSL_CERT_FILE", (dir_->path() / (c.ca + ".pem")).c_str(), 1);
    const auto result = check_publisher_signature(dir_->path() / "candidate.exe", c.publisher);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find(c.why), std::string::npos) << result.error();
  }
}

TEST_F(CodeSignatureTest, MissingFileIsRefused) {
  EXPECT_FALSE(check_publisher_signature(dir_->path() / "absent.exe", publisher_sha256_).has_value());
}

}  // namespace
}  // namespace marloch::platform
