// The helper's contact with the desktop: the steady clock, the signature check and the programs
// it starts. Tests of the whole window keep the rest and turn a clock of their own.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "updater/updater_app.hpp"

namespace marloch::updater {

class DesktopSystem : public UpdaterSystem {
 public:
  // The installer must be signed by the publisher whose certificate has this SHA-256 fingerprint.
  explicit DesktopSystem(std::string_view publisher_sha256) : publisher_sha256_(publisher_sha256) {}

  std::chrono::steady_clock::time_point now() override;
  // The installer is held from its check until it has been started, so that nobody can put another
  // program in its place in between.
  bool run_trusted_installer(const std::filesystem::path& installer) override;
  void start_program(const std::filesystem::path& program) override;

 private:
  std::string publisher_sha256_;
};

}  // namespace marloch::updater
