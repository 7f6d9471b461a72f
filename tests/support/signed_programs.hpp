// Authenticode fixtures made on the spot: a test root CA (and a second, untrusted one), code-signing
// certificates of the publisher and of a stranger, a mail-only certificate, a tiny Windows program
// built with mingw-w64, and that program signed by each of the three with osslsigncode.
//
// On Windows the Linux process of support/server_host.cpp makes them (the tools are Linux programs)
// and the test program copies them into a folder of its own.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "scratch_dir.hpp"

namespace marloch::test {

#ifdef _WIN32

class SignedPrograms {
 public:
  SignedPrograms();
  ~SignedPrograms();
  SignedPrograms(const SignedPrograms&) = delete;
  SignedPrograms& operator=(const SignedPrograms&) = delete;

  std::filesystem::path ca() const { return dir_ / "ca.pem"; }
  std::filesystem::path other_ca() const { return dir_ / "other-ca.pem"; }
  std::filesystem::path program(std::string_view signer) const {
    return dir_ / (std::string(signer) + ".exe");
  }
  std::string fingerprint(std::string_view name) const { return fingerprints_.at(std::string(name)); }

 private:
  ScratchDir dir_;
  int id_ = 0;
  std::map<std::string, std::string> fingerprints_;
};

#else

class SignedPrograms {
 public:
  SignedPrograms() {
    const std::string d = dir_.path().string() + "/";
    write_file(
        dir_ / "leaf.cnf",
        "[code]\nbasicConstraints = CA:FALSE\nkeyUsage = digitalSignature\nextendedKeyUsage = codeSigning\n"
        "[mail]\nbasicConstraints = CA:FALSE\nkeyUsage = digitalSignature\nextendedKeyUsage = "
        "emailProtection\n");
    for (const char* ca : {"ca", "other-ca"})
      run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + std::string(ca) + " -keyout " + d +
          ca + ".key -out " + d + ca + ".pem");
    for (auto [name, section] : {std::pair{"publisher", "code"}, {"foreign", "code"}, {"mailer", "mail"}}) {
      const std::string n = d + name;
      run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + std::string(name) + " -keyout " + n +
          ".key -out " + n + ".csr");
      run("openssl x509 -req -days 2 -in " + n + ".csr -CA " + d + "ca.pem -CAkey " + d +
          "ca.key -CAcreateserial" + " -extfile " + d + "leaf.cnf -extensions " + section + " -out " + n +
          ".pem");
    }
    write_file(dir_ / "program.c", "int main(void) { return 0; }\n");
    run("x86_64-w64-mingw32-gcc -Os -o " + d + "unsigned.exe " + d + "program.c");
    for (const char* signer : {"publisher", "foreign", "mailer"})
      run("osslsigncode sign -h sha256 -certs " + d + signer + ".pem -key " + d + signer + ".key -in " + d +
          "unsigned.exe -out " + d + signer + ".exe");
  }

  // The trusted root to hand to OpenSSL as SSL_CERT_FILE, and one that signed nothing here.
  std::filesystem::path ca() const { return dir_ / "ca.pem"; }
  std::filesystem::path other_ca() const { return dir_ / "other-ca.pem"; }
  // "unsigned", or signed by "publisher", "foreign" or "mailer".
  std::filesystem::path program(std::string_view signer) const {
    return dir_ / (std::string(signer) + ".exe");
  }
  // A certificate's SHA-256 fingerprint as openssl prints it: upper case with colons.
  std::string fingerprint(std::string_view name) const {
    const std::filesystem::path out = dir_ / "fingerprint.txt";
    run("openssl x509 -noout -fingerprint -sha256 -in " + (dir_ / (std::string(name) + ".pem")).string() +
        " -out " + out.string());
    const std::string text = read_file(out);
    return text.substr(text.find('=') + 1, 95);
  }

 private:
  static void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
      throw std::runtime_error("failed: " + command);
  }

  ScratchDir dir_;
};

#endif

}  // namespace marloch::test
