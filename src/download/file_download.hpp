// The per-file download that both engines share: resume from a partial file, retry with back-off,
// honour pause and cancel, verify, and put the finished file in place of the game file.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "command/context.hpp"
#include "download/resume.hpp"
#include "download/timings.hpp"
#include "net/client.hpp"

namespace marloch::download {

// How an engine builds its one HTTP client.
struct DownloadOptions {
  std::optional<std::filesystem::path> ca_file;  // tests only; else the system store
  DownloadTimings timings;
};
net::Result<net::Client> build_download_client(const DownloadOptions& options);

// Creates the folder a target lies in, with every missing ancestor ("Create game folder").
std::expected<void, std::string> create_parent_folder(const std::filesystem::path& target);

// What every "download-progress" event of one file carries besides its byte count and speed.
struct ProgressPlace {
  std::string file;  // the entry's path exactly as the list spells it
  std::uint64_t file_index = 0;
  std::uint64_t file_count = 0;
  std::uint64_t done_bytes = 0;  // of the files finished before this one
  std::uint64_t total_bytes = 0;
};

void send_progress(command::Context& app, const ProgressPlace& place, std::uint64_t file_bytes,
                   float speed_mbs);

enum class FileOutcome { installed, cancelled };

// Downloads one file into its partial file, resuming and retrying as far as the server allows,
// and installs it. An error text ends the whole command.
std::expected<FileOutcome, std::string> download_file(command::Context& app, const command::DownloadRun& run,
                                                      net::Client& client, const DownloadTimings& timings,
                                                      const ExpectedFile& file, const ProgressPlace& place);

}  // namespace marloch::download
