/*
 * Connects UpdaterSystem to the real desktop through the steady clock, platform::VerifiedProgram
 * for the publisher-checked silent installer start, and platform::start_process for plain starts.
 */
#include "updater/desktop_system.hpp"

#include "platform/code_signature.hpp"
#include "platform/process.hpp"

namespace marloch::updater {

std::chrono::steady_clock::time_point DesktopSystem::now() {
  return std::chrono::steady_clock::now();
}

bool DesktopSystem::run_trusted_installer(const std::filesystem::path& installer) {
  auto program = platform::VerifiedProgram::open(installer, publisher_sha256_);
  // An installer that fails the check is never started; the true below answers only the check,
  // since the start's own result is dropped.
  if (!program) return false;
  (void)program->start_hidden({"/S"});
  return true;
}

void DesktopSystem::start_program(const std::filesystem::path& program) {
  (void)platform::start_process(program, {}, std::nullopt);
}

}  // namespace marloch::updater
