#include "net/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "platform/file_error.hpp"
#include "platform/files.hpp"
#include "platform/system_proxy.hpp"
#include "platform/text.hpp"

namespace marloch::net {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string Error::description() const {
  std::string_view line;
  switch (kind) {
    case Kind::builder:
      line = "builder error";
      break;
    case Kind::request:
      line = "error sending request";
      break;
    case Kind::body:
      line = "request or response body error";
      break;
    case Kind::decode:
      line = "error decoding response body";
      break;
    case Kind::redirect:
      line = "error following redirect";
      break;
  }
  if (url.empty()) return std::string(line);
  return fmt::format("{} for url ({})", line, url);
}

std::string Error::chain_text() const {
  std::string text = description();
  for (const std::string& cause : causes) {
    text += "; ";
    text += cause;
  }
  return text;
}

Error Error::decode(std::string cause) {
  return Error{Kind::decode, {}, {std::move(cause)}, false};
}

namespace {

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// "HTTP/1.1 404 Not Found" or "HTTP/2 404" -> 404; 0 when the line has no code.
int status_of(std::string_view line) {
  auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  int code = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

struct Pool {
  CURLM* multi = nullptr;
  ~Pool() {
    if (multi) curl_multi_cleanup(multi);
  }
};

struct Transfer {
  std::shared_ptr<Pool> pool;
  milliseconds read_timeout{};
  std::string request_url;
  CURL* easy = nullptr;
  curl_slist* request_headers = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};

  // The head of the response being received; reset by every status line, so that only the last
  // response of a redirect chain stays.
  int status = 0;
  Headers headers;
  bool head_complete = false;
  bool redirect_pending = false;  // a redirect head arrived; the client is following it
  std::string final_url;

  // Received and not yet handed out. A piece stops growing at about piece_limit: the transfer
  // pauses until the caller takes it, so a fast server cannot pile megabytes up between two reads.
  static constexpr std::size_t piece_limit = 256 * 1024;
  std::string body;
  // A caller that reads the body whole bounds it: the transfer is aborted once it would pass.
  std::optional<std::uint64_t> body_limit;
  std::uint64_t body_received = 0;
  bool over_limit = false;
  bool paused = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  Clock::time_point sent_at;
  Clock::time_point last_data_at;

  ~Transfer() {
    if (easy) {
      curl_multi_remove_handle(pool->multi, easy);
      curl_easy_cleanup(easy);
    }
    curl_slist_free_all(request_headers);
  }

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (platform::equal_ignoring_ascii_case(key, name)) return value;
    }
    return std::nullopt;
  }

  void on_header_line(std::string_view line) {
    if (head_complete) return;  // trailers of a chunked body
    if (line.starts_with("HTTP/")) {
      status = status_of(line);
      headers.clear();
      redirect_pending = false;
      return;
    }
    line = trim(line);
    if (line.empty()) {
      // 1xx heads precede the real one; a 3xx with a Location is followed (or fails as a redirect).
      if (status >= 100 && status < 200) return;
      if (status >= 300 && status < 400 && header("Location")) {
        redirect_pending = true;
        return;
      }
      head_complete = true;
      last_data_at = Clock::now();
      char* url = nullptr;
      curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
      final_url = url ? url : "";
      return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }

  static size_t header_callback(char* data, size_t size, size_t count, void* self) {
    static_cast<Transfer*>(self)->on_header_line(std::string_view(data, size * count));
    return size * count;
  }

  static size_t write_callback(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t n = size * count;
    if (t->body_limit && t->body_received + n > *t->body_limit) {
      t->over_limit = true;
      return 0;  // anything but n aborts the transfer
    }
    if (!t->body.empty() && t->body.size() + n > piece_limit) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // curl hands the same data again once unpaused
    }
    t->body.append(data, n);
    t->body_received += n;
    t->last_data_at = Clock::now();
    return n;
  }

  std::string current_url() const {
    char* url = nullptr;
    if (easy) curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    return url && *url ? url : request_url;
  }

  Error too_long() const {
    return Error{Error::Kind::body,
                 current_url(),
                 {fmt::format("the body is longer than {} bytes", *body_limit)},
                 false,
                 true};
  }

  Error failure(Error::Kind kind) const {
    if (over_limit) return too_long();
    Error e;
    // Following failed: too many hops, or a Location we refuse. A redirect target that cannot be
    // reached is an ordinary request failure.
    bool refused_location =
        redirect_pending && (result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_URL_MALFORMAT);
    e.kind = result == CURLE_TOO_MANY_REDIRECTS || refused_location ? Error::Kind::redirect : kind;
    e.url = current_url();
    e.causes.emplace_back(curl_easy_strerror(result));
    if (error_buffer[0] && e.causes.back() != error_buffer) e.causes.emplace_back(error_buffer);
    long os_errno = 0;
    if (easy) curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    if (os_errno != 0)
      e.causes.push_back(platform::OsError::from_errno(static_cast<int>(os_errno)).description());
    e.timeout = result == CURLE_OPERATION_TIMEDOUT || platform::is_timed_out_code(static_cast<int>(os_errno));
    return e;
  }

  Error timed_out(Error::Kind kind) const {
    return Error{kind, current_url(), {"operation timed out"}, true};
  }

  // Hands finished transfers their results; a message may belong to another transfer of the pool.
  void collect_finished() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(pool->multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* owner = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &owner);
      if (!owner) continue;
      owner->done = true;
      owner->result = msg->data.result;
    }
  }

  // Drives the pool until `ready()` holds, `wait` has passed, or the time-out moment `limit` has
  // come. The multi poll may return early for curl's own timers, so the time is measured here.
  template <class Ready>
  void wait_for(Ready ready, milliseconds wait, Clock::time_point limit) {
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
      int running = 0;
      curl_multi_perform(pool->multi, &running);
      collect_finished();
      if (ready()) return;
      Clock::time_point now = Clock::now();
      Clock::time_point until = std::min(deadline, limit);
      if (now >= until) return;
      auto ms = std::chrono::ceil<milliseconds>(until - now).count();
      curl_multi_poll(pool->multi, nullptr, 0, static_cast<int>(std::min<long long>(ms, 1000)), nullptr);
    }
  }

  Clock::time_point limit_after(Clock::time_point since) const { return since + read_timeout; }
};

// --- Response --------------------------------------------------------------------------------

Response::Response(std::unique_ptr<Transfer> t) : t_(std::move(t)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

int Response::status() const {
  return t_->status;
}
const std::string& Response::url() const {
  return t_->final_url;
}
std::optional<std::string> Response::header(std::string_view name) const {
  return t_->header(name);
}

std::optional<std::uint64_t> Response::content_length() const {
  curl_off_t length = -1;
  if (curl_easy_getinfo(t_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

Result<Piece> Response::next_piece(milliseconds wait) {
  Transfer& t = *t_;
  auto has_news = [&t] { return !t.body.empty() || t.done; };
  if (!has_news()) t.wait_for(has_news, wait, t.limit_after(t.last_data_at));
  if (!t.body.empty()) {
    Piece piece{Piece::Kind::data, std::exchange(t.body, {})};
    if (t.paused) {
      t.paused = false;
      curl_easy_pause(t.easy, CURLPAUSE_CONT);  // may deliver the held data into body at once
    }
    return piece;
  }
  if (t.done) {
    if (t.result != CURLE_OK) return std::unexpected(t.failure(Error::Kind::body));
    return Piece{Piece::Kind::end, {}};
  }
  if (Clock::now() >= t.limit_after(t.last_data_at)) {
    return std::unexpected(t.timed_out(Error::Kind::body));
  }
  return Piece{Piece::Kind::none_yet, {}};
}

Result<std::string> Response::read_all(std::uint64_t limit) {
  Transfer& t = *t_;
  t.body_limit = limit;
  auto length = content_length();
  if ((length && *length > limit) || t.body_received > limit) return std::unexpected(t.too_long());
  std::string all;
  // Room for what the response announces (a manifest runs to megabytes).
  if (length) all.reserve(static_cast<std::size_t>(*length));
  for (;;) {
    auto piece = next_piece(milliseconds(1000));
    if (!piece) return std::unexpected(std::move(piece.error()));
    if (piece->kind == Piece::Kind::end) return all;
    all += piece->bytes;
  }
}

// --- Request ---------------------------------------------------------------------------------

Request::Request(std::unique_ptr<Transfer> t) : t_(std::move(t)) {}
Request::Request(Request&&) noexcept = default;
Request& Request::operator=(Request&&) noexcept = default;
Request::~Request() = default;

Result<std::optional<Response>> Request::wait_head(milliseconds wait) {
  if (!t_)
    return std::unexpected(Error{Error::Kind::request, {}, {"the request has already been answered"}, false});
  Transfer& t = *t_;
  auto has_head = [&t] { return t.head_complete || t.done; };
  if (!has_head()) t.wait_for(has_head, wait, t.limit_after(t.sent_at));
  if (t.head_complete || (t.done && t.result == CURLE_OK)) {
    if (!t.head_complete) {  // finished without a head we recognised; take what curl says
      long code = 0;
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
      t.status = static_cast<int>(code);
      t.final_url = t.current_url();
      t.head_complete = true;
      t.last_data_at = Clock::now();
    }
    return std::optional<Response>(Response(std::move(t_)));
  }
  if (t.done) {
    auto error = t.failure(Error::Kind::request);
    t_.reset();
    return std::unexpected(std::move(error));
  }
  if (Clock::now() >= t.limit_after(t.sent_at)) {
    auto error = t.timed_out(Error::Kind::request);
    t_.reset();
    return std::unexpected(std::move(error));
  }
  return std::optional<Response>();
}

// --- Client ----------------------------------------------------------------------------------

Client::Client(std::shared_ptr<Pool> pool, ClientOptions options)
    : pool_(std::move(pool)), options_(std::move(options)) {}

Result<Client> Client::build(const ClientOptions& options) {
  init_curl_once();
  if (options.ca_file) {
    // Refuse a CA file that cannot be read now rather than fail every request later.
    auto readable = platform::ReadableFile::open(*options.ca_file, platform::Links::follow);
    if (!readable) {
      return std::unexpected(
          Error{Error::Kind::builder,
                {},
                {fmt::format("cannot read CA file {}", platform::path_text(*options.ca_file)),
                 readable.error().description()},
                false});
    }
  }
  auto pool = std::make_shared<Pool>();
  pool->multi = curl_multi_init();
  if (!pool->multi) {
    return std::unexpected(Error{Error::Kind::builder, {}, {"cannot create the connection pool"}, false});
  }
  return Client(std::move(pool), options);
}

Request Client::send(std::string_view url, const Headers& headers) {
  auto t = std::make_unique<Transfer>();
  t->pool = pool_;
  t->read_timeout = options_.timeouts.read;
  t->request_url = std::string(url);
  t->sent_at = Clock::now();
  t->easy = curl_easy_init();
  if (!t->easy) {
    t->done = true;
    t->result = CURLE_OUT_OF_MEMORY;
    return Request(std::move(t));
  }
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, t->request_url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  // A proxy's "200 Connection established" must not reach the header callback: it would be taken
  // for the server's answer and end the head before the server's own.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Addresses come from the content server's documents: never let one reach file:// or others.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_buffer);
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.timeouts.connect.count()));
  if (options_.ca_file) {
    // curl takes the file's name as UTF-8 text.
    curl_easy_setopt(e, CURLOPT_CAINFO, platform::path_text(*options_.ca_file).c_str());
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }
  // The proxy the system names for this address ("" goes direct); without one, curl reads the
  // environment itself.
  if (auto proxy = platform::system_proxy(t->request_url)) curl_easy_setopt(e, CURLOPT_PROXY, proxy->c_str());
  for (const auto& [name, value] : headers) {
    std::string line = value.empty() ? name + ";" : name + ": " + value;  // "Name;" sends an empty value
    t->request_headers = curl_slist_append(t->request_headers, line.c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->request_headers);
  if (CURLMcode added = curl_multi_add_handle(pool_->multi, e); added != CURLM_OK) {
    t->done = true;
    t->result = CURLE_FAILED_INIT;
    std::snprintf(t->error_buffer, sizeof t->error_buffer, "%s", curl_multi_strerror(added));
  }
  return Request(std::move(t));
}

Result<Response> Client::get(std::string_view url, const Headers& headers) {
  Request request = send(url, headers);
  for (;;) {
    auto head = request.wait_head(milliseconds(1000));
    if (!head) return std::unexpected(std::move(head.error()));
    if (*head) return std::move(**head);
  }
}

}  // namespace marloch::net
