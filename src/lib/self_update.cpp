/*
 * Downloads the launcher installer into the pending installer path while emitting
 * "updater-progress" events, then hands over to a separate updater program. download_update checks
 * for a 2xx status before touching the disk, creates a private folder and truncates the file. It
 * streams the pieces in, emitting an event whenever the speed meter yields a value and a last one
 * after the final piece. launch_update finds marloch-updater beside the running executable, starts
 * it with our path and the current and new versions, then asks the application to exit.
 */
#include "lib/self_update.hpp"

#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "download/speed_meter.hpp"
#include "json/writer.hpp"
#include "net/client.hpp"
#include "net/texts.hpp"
#include "net/url.hpp"
#include "platform/file_error.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/own_executable.hpp"
#include "platform/process.hpp"

namespace marloch::lib {
namespace {

// Given to the speed meter, which decides when an interim progress event is due.
constexpr std::chrono::milliseconds event_interval{100};

}  // namespace

std::string to_json(const UpdaterProgress& p) {
  json::Writer w;
  w.begin_object()
      .field("bytes", p.bytes)
      .field("total_bytes", p.total_bytes)
      .field("speed_mbs", p.speed_mbs)
      .end_object();
  return w.take();
}

command::Answer download_update(const Settings& settings, const net::Timeouts& timeouts,
                                command::Context& app, const std::string& url) {
  auto client = net::Client::build({timeouts, settings.ca_file});
  if (!client) return std::unexpected(fmt::format("Download failed: {}", client.error().description()));
  auto response = client->get(net::browser_url(url));
  if (!response) return std::unexpected(fmt::format("Download failed: {}", response.error().description()));
  int status = response->status();
  if (status < 200 || status > 299) {
    return std::unexpected(fmt::format("Installer not found (HTTP {})", net::status_line(status)));
  }
  // Without a Content-Length the total is 0, the payload's value for no announced length.
  const std::uint64_t total_bytes = response->content_length().value_or(0);

  const std::filesystem::path path = platform::pending_installer_path();
  // The folder may lie in the shared temporary folder: write only into one of this user alone.
  if (auto folder = platform::create_private_folder(path.parent_path()); !folder) {
    return std::unexpected(fmt::format("Cannot write installer: {}", folder.error().description()));
  }
  // Truncating means a leftover installer at this path is overwritten, not appended to.
  auto file = platform::WritableFile::open(path, platform::WritableFile::Open::truncate);
  if (!file) return std::unexpected(fmt::format("Cannot write installer: {}", file.error().description()));

  std::uint64_t written = 0;
  download::SpeedMeter speed(event_interval);
  for (;;) {
    // Each call waits up to a second and none_yet just loops again. A stalled server ends with an
    // error from next_piece once the read time-out passes.
    auto piece = response->next_piece(std::chrono::milliseconds(1000));
    if (!piece) return std::unexpected(piece.error().description());
    if (piece->kind == net::Piece::Kind::end) break;
    if (piece->kind == net::Piece::Kind::none_yet) continue;
    if (auto w = file->write_all(piece->bytes); !w) return std::unexpected(w.error().description());
    written += piece->bytes.size();
    if (auto mbs = speed.add(piece->bytes.size())) {
      app.emit("updater-progress", to_json(UpdaterProgress{written, total_bytes, *mbs}));
    }
  }
  // The closing event has speed 0 and the final byte count, even if no interim event was sent.
  app.emit("updater-progress", to_json(UpdaterProgress{written, total_bytes, 0}));
  // A failure on close is reported instead of answering the path.
  if (auto closed = file->close(); !closed) return std::unexpected(closed.error().description());
  return json::quoted(platform::path_text(path));
}

command::Answer launch_update(const Settings& settings, command::Context& app,
                              const std::string& new_version) {
  auto exe = platform::own_executable_path();
  if (!exe) return std::unexpected(fmt::format("Cannot get exe path: {}", exe.error().description()));
  if (!exe->has_parent_path()) return std::unexpected(std::string("Cannot find exe dir"));
  const std::filesystem::path helper =
      exe->parent_path() / fmt::format("marloch-updater{}", platform::executable_suffix);
  std::error_code ec;
  // An error while checking counts as absence.
  if (!std::filesystem::exists(std::filesystem::status(helper, ec)) || ec) {
    return std::unexpected(fmt::format("marloch-updater.exe not found at {}", platform::path_text(helper)));
  }

  auto started = platform::start_process(helper,
                                         {"--exe", platform::path_text(*exe), "--current-version",
                                          settings.version, "--new-version", new_version},
                                         std::nullopt);
  if (!started) return std::unexpected(fmt::format("Failed to start updater: {}", started.error()));
  // Exit is requested only once the helper has started; the page gets null.
  app.request_exit(0);
  return std::string("null");
}

}  // namespace marloch::lib
