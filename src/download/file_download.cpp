#include "download/file_download.hpp"

#include <utility>

#include <fmt/format.h>

#include "download/control.hpp"
#include "download/network_error.hpp"
#include "download/speed_meter.hpp"
#include "net/texts.hpp"
#include "platform/file_error.hpp"
#include "platform/files.hpp"

namespace marloch::download {
namespace {

// --- Policy: what a status means, and when to try again --------------------------------------

enum class StatusVerdict { accept, retry, retry_without_tag, end };

StatusVerdict judge_status(int status, std::uint64_t offset) {
  switch (status) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
      return StatusVerdict::retry;
    case 416:
      // At an offset the saved bytes no longer fit the server's file: start again without them.
      return offset > 0 ? StatusVerdict::retry_without_tag : StatusVerdict::end;
    default:
      return status >= 200 && status <= 299 ? StatusVerdict::accept : StatusVerdict::end;
  }
}

constexpr int retries_per_file = 4;

struct NextAttempt {
  enum class Kind { now, after_wait, give_up } kind;
  std::chrono::milliseconds wait{0};
};

// After `failures` failed attempts of one file: 1, 2, 4 and 8 times the back-off base, then stop.
NextAttempt next_attempt(int failures, const DownloadTimings& timings) {
  if (failures == 0) return {NextAttempt::Kind::now};
  if (failures > retries_per_file) return {NextAttempt::Kind::give_up};
  return {NextAttempt::Kind::after_wait, timings.backoff_base * (1 << (failures - 1))};
}

// --- The state machine of one file ----------------------------------------------------------

std::optional<Partial> load_record(const std::filesystem::path& resume_path) {
  constexpr std::uint64_t max_record_length = 1 << 20;  // a record is a few hundred bytes
  // A link in its place is no record of ours: its file must not steer this download.
  auto bytes = platform::read_file_if_exists(resume_path, max_record_length, platform::Links::refuse);
  if (!bytes || !*bytes) return std::nullopt;
  auto record = read_partial(**bytes);
  if (!record) return std::nullopt;
  return std::move(*record);
}

class FileDownload {
 public:
  FileDownload(command::Context& app, const command::DownloadRun& run, net::Client& client,
               const DownloadTimings& timings, const ExpectedFile& file, const ProgressPlace& place)
      : app_(app),
        run_(run),
        client_(client),
        timings_(timings),
        file_(file),
        place_(place),
        paths_(partial_paths(file.target)) {}

  std::expected<FileOutcome, std::string> run() {
    if (auto made = create_parent_folder(file_.target); !made)
      return std::unexpected(std::move(made.error()));
    record_ = usable_record();
    while (!finished()) step();
    switch (state_) {
      case State::installed:
        return FileOutcome::installed;
      case State::cancelled:
        return FileOutcome::cancelled;
      default:
        return std::unexpected(std::move(error_));
    }
  }

 private:
  enum class State {
    cycle_start,      // hold while paused, measure the partial file, wait out a back-off, send
    request_pending,  // the request is out; its head has not come
    response_head,    // judge the head and open the partial file
    receiving,        // body pieces go straight into the partial file
    body_end,         // the body is complete; check what arrived
    install,          // verify once more and replace the game file
    installed,
    cancelled,
    ended,  // error_ holds the command's answer
  };

  bool finished() const {
    return state_ == State::installed || state_ == State::cancelled || state_ == State::ended;
  }

  static bool holds_transfer(State s) {
    return s == State::request_pending || s == State::response_head || s == State::receiving;
  }

  // Every change of state goes through here. Leaving the transfer states is the one place where
  // the request or response is dropped (closing its connection) and the partial file is closed.
  void enter(State next) {
    if (!holds_transfer(next)) {
      response_.reset();
      request_.reset();
      partial_file_.reset();
    }
    state_ = next;
  }

  void step() {
    switch (state_) {
      case State::cycle_start:
        return on_cycle_start();
      case State::request_pending:
        return on_request_pending();
      case State::response_head:
        return on_response_head();
      case State::receiving:
        return on_receiving();
      case State::body_end:
        return on_body_end();
      case State::install:
        return on_install();
      case State::installed:
      case State::cancelled:
      case State::ended:
        return;
    }
  }

  // The stored record counts only when it describes this very file.
  Partial usable_record() const {
    auto stored = load_record(paths_.resume);
    if (!stored || stored->url != file_.url || stored->size != file_.size || stored->hash != file_.hash) {
      return Partial{file_.url, file_.size, file_.hash, std::nullopt, false};
    }
    // Its tag goes back to the server in If-Range: a record changed on disk must not put anything
    // else (a line break, another header) into the request. Without a tag the bytes start again.
    stored->etag = strong_etag(stored->etag);
    return *stored;
  }

  void on_cycle_start() {
    if (!wait_retry_delay(run_, std::chrono::nanoseconds(0), timings_.wait_tick))
      return enter(State::cancelled);
    auto partial = platform::entry_status(paths_.partial);
    if (!partial) return end(platform::file_error("Read download progress", paths_.partial, partial.error()));
    offset_ = *partial ? (*partial)->length : 0;
    // A link (or a pipe, a device) in the partial file's place holds no bytes of ours, and writing
    // through it would reach a file elsewhere: both files start afresh.
    const bool foreign = *partial && (*partial)->kind != platform::FileKind::regular &&
                         (*partial)->kind != platform::FileKind::folder;
    if (!foreign && record_.complete && offset_ == file_.size) return enter(State::install);
    // Saved bytes can be resumed only under the strong tag of the response that wrote them.
    if (foreign || !record_.etag || offset_ > file_.size) {
      if (auto reset = reset_both(); !reset) return end(std::move(reset.error()));
      offset_ = 0;
      record_.complete = false;
      record_.etag.reset();
    }
    // A whole partial file not yet verified: ask for its last byte so that the server confirms it.
    if (offset_ > 0 && offset_ == file_.size) --offset_;
    send(offset_, 0);

    NextAttempt next = next_attempt(failures_, timings_);
    if (next.kind == NextAttempt::Kind::give_up) {
      return end(fmt::format(
          "{}\nFile: {}\nSaved progress: {} / {} bytes. Retry will resume when the server supports it.",
          last_error_, platform::path_text(file_.target), offset_, file_.size));
    }
    if (next.kind == NextAttempt::Kind::after_wait &&
        !wait_retry_delay(run_, next.wait, timings_.wait_tick)) {
      return enter(State::cancelled);
    }

    net::Headers headers{{"Accept-Encoding", "identity"}};
    if (offset_ > 0) {
      headers.emplace_back("Range", fmt::format("bytes={}-", offset_));
      headers.emplace_back("If-Range", *record_.etag);
    }
    request_ = client_.send(file_.url, headers);
    enter(State::request_pending);
  }

  void on_request_pending() {
    if (run_.cancel_requested()) return enter(State::cancelled);
    auto head = request_->wait_head(timings_.flag_poll);
    if (!head) return fail_attempt(network_error("Connect download", head.error()));
    if (!*head) return;
    response_ = std::move(**head);
    request_.reset();
    enter(State::response_head);
  }

  void on_response_head() {
    const int status = response_->status();
    switch (judge_status(status, offset_)) {
      case StatusVerdict::retry:
        return fail_attempt(http_status_text());
      case StatusVerdict::retry_without_tag:
        record_.etag.reset();
        return fail_attempt("[INCOMPLETE] Server rejected saved download range");
      case StatusVerdict::end:
        return end(http_status_text());
      case StatusVerdict::accept:
        break;
    }
    if (auto encoding = response_->header("Content-Encoding"); encoding && *encoding != "identity") {
      return end(encoded_range_error());
    }
    const std::optional<std::string> etag = strong_etag(response_->header("ETag"));
    if (status == 206) {
      bool fits =
          offset_ > 0 &&
          parse_content_range(visible_ascii(response_->header("Content-Range")), offset_, file_.size) &&
          same_etag(etag, record_.etag);
      if (!fits) {
        record_.etag.reset();
        return fail_attempt("[INCOMPLETE] Server returned an invalid or changed download range");
      }
    } else if (status == 200) {
      offset_ = 0;  // the whole file comes again, whatever was asked
    } else {
      return end(fmt::format("[INCOMPLETE] Unexpected download response: {}", net::status_line(status)));
    }
    if (auto announced = response_->content_length(); announced && *announced != file_.size - offset_) {
      return end(fmt::format(
          "[INCOMPLETE] Download response size mismatch\nFile: {}\nExpected: {} bytes\nReceived: {} bytes",
          platform::path_text(file_.target), file_.size - offset_, *announced));
    }
    if (auto opened = open_partial_file(); !opened) return end(std::move(opened.error()));
    record_.etag = etag;
    record_.complete = false;
    if (auto saved = save_partial(paths_.resume, record_); !saved) return end(std::move(saved.error()));
    received_ = offset_;
    speed_.restart();
    enter(State::receiving);
  }

  void on_receiving() {
    if (run_.cancel_requested()) return enter(State::cancelled);
    if (run_.pause_requested()) return enter(State::cycle_start);  // not a failure; held there
    auto piece = response_->next_piece(timings_.flag_poll);
    if (!piece) return fail_attempt(network_error("Receive download", piece.error()));
    if (piece->kind == net::Piece::Kind::none_yet) return;
    if (piece->kind == net::Piece::Kind::end) {
      // On the disk before the record calls it complete and the file is moved into place: flushed
      // once per file, not per piece.
      if (auto synced = partial_file_->sync(); !synced)
        return end(platform::file_error("Write download", paths_.partial, synced.error()));
      return enter(State::body_end);
    }

    const std::string& bytes = piece->bytes;
    if (bytes.size() > file_.size - received_) {
      return end_discarding(fmt::format("[INCOMPLETE] Server sent more data than expected\nFile: {}",
                                        platform::path_text(file_.target)));
    }
    if (auto written = partial_file_->write_all(bytes); !written) {
      return end(platform::file_error("Write download", paths_.partial, written.error()));
    }
    received_ += bytes.size();
    if (auto speed = speed_.add(bytes.size())) send(received_, *speed);
  }

  void on_body_end() {
    if (received_ != file_.size) {
      return fail_attempt(
          fmt::format("[INCOMPLETE] Download size mismatch\nFile: {}\nExpected: {} bytes\nReceived: {} bytes",
                      platform::path_text(file_.target), file_.size, received_));
    }
    if (auto verified = verify_download(file_, paths_.partial); !verified)
      return end_discarding(std::move(verified.error()));
    record_.complete = true;
    if (auto saved = save_partial(paths_.resume, record_); !saved) return end(std::move(saved.error()));
    enter(State::cycle_start);  // which finds the file complete and installs it
  }

  void on_install() {
    if (auto verified = verify_download(file_, paths_.partial); !verified)
      return end_discarding(std::move(verified.error()));
    // On failure both files stay, the record saying complete: the next run installs without downloading.
    if (auto replaced = platform::replace_game_file(paths_.partial, file_.target); !replaced) {
      return end(std::move(replaced.error()));
    }
    // A resume file left behind is harmless: without its partial file it resumes nothing.
    (void)platform::remove_file(paths_.resume);
    send(file_.size, 0);
    enter(State::installed);
  }

  // --- Ways out of a step ---

  void fail_attempt(std::string error) {
    ++failures_;
    last_error_ = std::move(error);
    enter(State::cycle_start);
  }

  void end(std::string text) {
    error_ = std::move(text);
    enter(State::ended);
  }

  // Ends after deleting both files (the partial file is closed first); a failed delete's text wins.
  void end_discarding(std::string text) {
    enter(State::ended);
    auto reset = reset_both();
    error_ = reset ? std::move(text) : std::move(reset.error());
  }

  // --- Helpers ---

  std::string http_status_text() {
    auto checked = check_http_status(std::move(*response_), "Download file");
    response_.reset();
    return checked ? std::string() : std::move(checked.error());
  }

  std::expected<void, std::string> reset_both() {
    if (auto r = reset_partial(paths_.partial); !r) return r;
    return reset_partial(paths_.resume);
  }

  std::expected<void, std::string> open_partial_file() {
    using platform::WritableFile;
    auto file = WritableFile::open(paths_.partial,
                                   offset_ == 0 ? WritableFile::Open::truncate : WritableFile::Open::keep);
    if (!file)
      return std::unexpected(platform::file_error("Open partial download", paths_.partial, file.error()));
    if (auto sized = file->set_length(offset_); !sized) {
      return std::unexpected(
          platform::file_error("Set partial download length", paths_.partial, sized.error()));
    }
    if (auto placed = file->seek(offset_); !placed) {
      return std::unexpected(platform::file_error("Resume partial download", paths_.partial, placed.error()));
    }
    partial_file_ = std::move(*file);
    return {};
  }

  void send(std::uint64_t file_bytes, float speed_mbs) { send_progress(app_, place_, file_bytes, speed_mbs); }

  command::Context& app_;
  const command::DownloadRun& run_;
  net::Client& client_;
  const DownloadTimings& timings_;
  const ExpectedFile& file_;
  const ProgressPlace& place_;
  const PartialPaths paths_;

  State state_ = State::cycle_start;
  Partial record_;
  std::uint64_t offset_ = 0;
  int failures_ = 0;
  std::string last_error_;
  std::string error_;

  std::optional<net::Request> request_;
  std::optional<net::Response> response_;
  std::optional<platform::WritableFile> partial_file_;
  std::uint64_t received_ = 0;
  SpeedMeter speed_{timings_.event_interval};
};

}  // namespace

net::Result<net::Client> build_download_client(const DownloadOptions& options) {
  return net::Client::build({options.timings.timeouts, options.ca_file});
}

std::expected<void, std::string> create_parent_folder(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) return {};
  if (auto made = platform::create_folders(folder); !made) {
    return std::unexpected(platform::file_error("Create game folder", folder, made.error()));
  }
  return {};
}

void send_progress(command::Context& app, const ProgressPlace& place, std::uint64_t file_bytes,
                   float speed_mbs) {
  app.emit("download-progress",
           to_json(DownloadProgress{place.file, place.file_index, place.file_count,
                                    place.done_bytes + file_bytes, place.total_bytes, speed_mbs}));
}

std::expected<FileOutcome, std::string> download_file(command::Context& app, const command::DownloadRun& run,
                                                      net::Client& client, const DownloadTimings& timings,
                                                      const ExpectedFile& file, const ProgressPlace& place) {
  return FileDownload(app, run, client, timings, file, place).run();
}

}  // namespace marloch::download
