// A stand-in for a program that a test starts: it writes its working folder and then each of its
// arguments, one per line, to a record file, which appears whole once the program is done.
#pragma once
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "scratch_dir.hpp"

namespace marloch::test {

inline void write_recording_program(const std::filesystem::path& program, const std::filesystem::path& record,
                                    std::string_view first_bytes = "") {
  // A leading line that the shell ignores lets the file begin with other bytes (such as "MZ").
  std::string script = first_bytes.empty() ? "#!/bin/sh\n" : std::string(first_bytes) + "\n";
  script += "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record.string() +
            ".part' && mv '" + record.string() + ".part' '" + record.string() + "'\n";
  write_file(program, script);
  chmod(program.c_str(), 0755);
}

// The record once it appears; none after a generous wait.
inline std::optional<std::string> wait_for_record(const std::filesystem::path& record) {
  for (int i = 0; i < 600; ++i) {
    if (std::filesystem::exists(record)) return read_file(record);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace marloch::test
