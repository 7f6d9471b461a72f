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
  bool installer_trusted(const std::filesystem::path& installer) override {
    return platform::check_publisher_signature(installer, publisher_sha256_).has_value();
  }
  void start_installer(const std::filesystem::path& installer) override {
    (void)platform::open_hidden(installer, {"/S"});
  }
  void start_program(const std::filesystem::path& program) override {
    (void)platform::start_process(program, {}, std::nullopt);
  }

 private:
  std::string publisher_sha256_;
};

}  // namespace

int updater_main(int argc, char** argv, std::string_view publisher_sha256) {
  const UpdaterOptions options = parse_command_line(platform::own_arguments(argc, argv));
  DesktopSystem system(publisher_sha256);
  return run_updater_window(options, platform::pending_installer_path(), system);
}

}  // namespace marloch::updater
