// A fresh folder for one test, removed with everything in it at the end. Others may enter it, so a
// child that runs as an unprivileged user can reach what the test prepares.
#pragma once
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace marloch::test {

class ScratchDir {
 public:
#ifdef _WIN32
  // A name outside ASCII, so that every test on Windows also shows that its paths reach the system
  // as UTF-16 and never through the ANSI code page.
  ScratchDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto name = std::u8string(u8"marloch-tëst-Ж-") +
                        reinterpret_cast<const char8_t*>(std::to_string(random()).c_str());
      path_ = std::filesystem::temp_directory_path() / name;
      std::error_code ec;
      if (std::filesystem::create_directory(path_, ec)) return;
    }
    throw std::runtime_error("no free scratch folder name");
  }
  ~ScratchDir() {
    std::error_code ec;
    // Files a test made read-only are made writable again so that they can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
#else
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "marloch-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    chmod(path_.c_str(), 0755);
  }
  ~ScratchDir() {
    std::error_code ec;
    // Give back write permission everywhere so a folder a test locked can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(path_, ec);
  }
#endif
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const {
    return path_;
  }
  std::filesystem::path operator/(std::string_view name) const {
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out)
    throw std::runtime_error(std::string("cannot write ") +
                             reinterpret_cast<const char*>(path.u8string().c_str()));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error(std::string("cannot read ") +
                             reinterpret_cast<const char*>(path.u8string().c_str()));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

#ifndef _WIN32
// Points the desktop's per-user folders (runtime, configuration, data, cache) into `home` for this
// process, so a window test reads and writes nothing of the machine's own user.
inline void use_private_desktop_folders(const std::filesystem::path& home) {
  for (const char* var : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    std::filesystem::create_directories(home / var);
    setenv(var, (home / var).c_str(), 1);
  }
}
#endif

}  // namespace marloch::test
