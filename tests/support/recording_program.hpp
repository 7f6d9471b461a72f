// A stand-in for a program that a test starts: it writes its working folder and then each of its
// arguments, one per line, to the record file "<program>.record", which appears whole once the
// program is done. On Windows it is a copy of the program of win32/recording_program.cpp.
#pragma once
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "scratch_dir.hpp"

namespace marloch::test {

// Puts the stand-in at `program` and answers where its record will appear.
inline std::filesystem::path write_recording_program(const std::filesystem::path& program) {
  std::filesystem::path record = program;
  record += ".record";
#ifdef _WIN32
  std::filesystem::copy_file(MARLOCH_RECORDING_PROGRAM, program,
                             std::filesystem::copy_options::overwrite_existing);
#else
  // With MARLOCH_PROBE_HANDLE set to descriptor numbers, the record ends with the file that each
  // opens here, or "-" when it opens none.
  write_file(
      program,
      "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done;"
      " for fd in $MARLOCH_PROBE_HANDLE; do readlink /proc/$$/fd/$fd 2>/dev/null || echo -; done; } > '" +
          record.string() + ".part' && mv '" + record.string() + ".part' '" + record.string() + "'\n");
  chmod(program.c_str(), 0755);
#endif
  return record;
}

// The record once it appears; none after a generous wait. It is read once it opens: the move that
// put it in place may still hold it for a moment (wine's does, without read sharing).
inline std::optional<std::string> wait_for_record(const std::filesystem::path& record) {
  for (int i = 0; i < 600; ++i) {
    if (std::ifstream in(record, std::ios::binary); in)
      return std::string(std::istreambuf_iterator<char>(in), {});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace marloch::test
