#include "updater/updater_main.hpp"

#include <string>
#include <vector>

#include "platform/code_signature.hpp"
#include "platform/known_folders.hpp"
#include "platform/own_executable.hpp"
#include "platform/process.hpp"
#include "updater/command_line.hpp"
#include "updater/window.hpp"

namespace marloch::updater {
namespace {

class DesktopSystem final : public UpdaterSystem {
 public:
  explicit DesktopSystem(std::string_view publisher_sha256) : publisher_sha256_(publisher_sha256) {}

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  // The installer is held from its check until it has been started, so that nobody can put another
  // program in its place in between.
  bool run_trusted_installer(const std::filesystem::path& installer) override {
    auto program = platform::VerifiedProgram::open(installer, publisher_sha256_);
    if (!program) return false;
    (void)program->start_hidden({"/S"});
    return true;
  }
  void start_program(const std::filesystem::path& program) override {
    (void)platform::start_process(program, {}, std::nullopt);
  }

 private:
  std::string publisher_sha256_;
};

}  // namespace

int updater_main(int argc, char** argv, const Settings& settings) {
  const UpdaterOptions options = parse_command_line(platform::own_arguments(argc, argv));
  DesktopSystem system(settings.publisher);
  return run_updater_window(options, platform::pending_installer_path(), system, settings.product_name);
}

}  // namespace marloch::updater
