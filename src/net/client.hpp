// The launcher's one HTTP client (libcurl underneath). A request is a GET with headers; its
// response head is awaited in slices and its body arrives as pieces, so that a caller can look at
// its pause and cancel flags between two waits. Failures are values that keep their cause chain.
//
// Typical uses:
//   small document:  auto r = client.get(url, headers); ... r->read_all(4 << 20)
//   large download:  auto req = client.send(url, {{"Range", "bytes=100-"}});
//                    loop req.wait_head(200ms) until it gives a response (check cancel between),
//                    then loop response.next_piece(200ms) (check flags whenever it gives none_yet).
//
// A client and every request and response made from it belong to one thread at a time. A
// response keeps its client's connection pool alive; dropping a request or a response that has
// not been read to its end abandons it and closes its connection.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marloch::net {

// One failure of the client. Its description is one line by kind ("error sending request for url
// (https://...)"); the causes go down to the transport and the system, outermost first.
struct Error {
  enum class Kind {
    builder,   // "builder error": the client could not be made
    request,   // "error sending request": no response head arrived
    body,      // "request or response body error": the body could not be received
    decode,    // "error decoding response body": the body is not what the caller expected
    redirect,  // "error following redirect"
  };
  Kind kind = Kind::request;
  std::string url;  // the request's address; empty for builder and decode errors
  std::vector<std::string> causes;
  bool timeout = false;  // a connect or read time-out somewhere in the chain
  bool too_long = false;  // the body passed the limit its reader set

  bool is_timeout() const { return timeout; }
  // The kind's one line, with " for url (...)" when the error carries an address.
  std::string description() const;
  // The description followed by "; " and each cause in order.
  std::string chain_text() const;

  // For a caller whose decoder refused a body that was received whole.
  static Error decode(std::string cause);
};

template <class T>
using Result = std::expected<T, Error>;

using Headers = std::vector<std::pair<std::string, std::string>>;

// How long a request may wait on the server. The defaults are the product's, for every request it
// makes: without them a server that accepts the connection and never answers holds the caller for
// ever. Tests shrink them.
struct Timeouts {
  std::chrono::milliseconds connect{15'000};
  // From sending a request to its response head, and between two pieces of a body. There is no
  // limit on a whole transfer that keeps receiving.
  std::chrono::milliseconds read{60'000};
};

struct ClientOptions {
  Timeouts timeouts{};
  // A CA bundle to trust instead of the system store (tests); unset means the system store.
  std::optional<std::filesystem::path> ca_file{};
};

struct Transfer;  // one GET in flight (client.cpp)
struct Pool;      // the connection pool shared by a client and its transfers (client.cpp)

// What one wait on a body gives.
struct Piece {
  enum class Kind {
    data,      // `bytes` holds everything received since the last piece (never empty)
    none_yet,  // the wait ended before anything arrived; ask again
    end,       // the body is complete; nothing follows
  };
  Kind kind = Kind::none_yet;
  std::string bytes;
};

class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  int status() const;
  // The address that answered, after every redirect the client followed.
  const std::string& url() const;
  // The first value of a header, its name compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  // The length the response announces (Content-Length), when it does.
  std::optional<std::uint64_t> content_length() const;

  // Waits at most `wait` for the next piece of the body. Fails with a body error when the
  // client's read time-out passes without a piece, or when the transfer breaks.
  Result<Piece> next_piece(std::chrono::milliseconds wait);
  // The rest of the body, whole. A body longer than `limit` bytes (announced or received) fails
  // with a body error as soon as that shows, so that a server that never stops sending cannot
  // fill the memory.
  Result<std::string> read_all(std::uint64_t limit);

 private:
  friend class Request;
  explicit Response(std::unique_ptr<Transfer> t);
  std::unique_ptr<Transfer> t_;
};

// A GET that has been sent and awaits its response head.
class Request {
 public:
  Request(Request&&) noexcept;
  Request& operator=(Request&&) noexcept;
  ~Request();

  // Waits at most `wait` for the response head: a response once it is there, nothing while it is
  // not yet, or the failure (a request error, or a redirect error when following failed). Fails
  // with a time-out when the client's read time-out has passed since the request was sent. Once
  // it has given a response or an error, the request is used up.
  Result<std::optional<Response>> wait_head(std::chrono::milliseconds wait);

 private:
  friend class Client;
  explicit Request(std::unique_ptr<Transfer> t);
  std::unique_ptr<Transfer> t_;
};

class Client {
 public:
  // Redirects are followed (at most 10), the proxy is the system's for the request's address
  // (platform/system_proxy.hpp; a tunnel's own answer is never taken for the server's), HTTP/2 is
  // used where the server offers it; only http and https addresses are fetched.
  static Result<Client> build(const ClientOptions& options);

  // Sends a GET at once; failures show in wait_head.
  Request send(std::string_view url, const Headers& headers = {});
  // Sends a GET and waits for its head.
  Result<Response> get(std::string_view url, const Headers& headers = {});

 private:
  Client(std::shared_ptr<Pool> pool, ClientOptions options);
  std::shared_ptr<Pool> pool_;
  ClientOptions options_;
};

}  // namespace marloch::net
