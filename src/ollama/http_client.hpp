#pragma once
// A blocking HTTP/1.1 client for plain http:// addresses: GET, POST of a JSON
// body, connect / per-read / whole-request time limits, at most 5 redirects,
// no proxy. The body is handed over piece by piece as it arrives.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// One request. A new connection is made for each; none is reused.
struct HttpRequest {
  std::string method = "GET";                    // "GET" or "POST"
  std::string url;
  std::optional<std::string> json_body;          // POST body, sent as application/json
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds read_timeout{0};     // longest wait for any data; 0: none
  std::chrono::milliseconds total_timeout{0};    // whole request, body included; 0: none
  std::size_t max_error_body = 10485760;         // bytes kept of an error answer's body
};

// Why a request failed.
struct HttpFailure {
  long status = 0;      // the status (>= 400) of an error answer; 0 when no usable answer came
  std::string message;  // the client's own text when status is 0
  std::string body;     // status >= 400: the body, empty when unreadable or over max_error_body
};

enum class HttpEnd {
  complete,  // the whole body was read
  stopped,   // the body sink or the stop signal ended the transfer
  failed,
};

struct HttpOutcome {
  HttpEnd end = HttpEnd::complete;
  HttpFailure failure;  // when failed
};

// Lets another thread end a transfer under way: raise() sets the flag and
// wakes the transfer, which then closes its connection and returns.
class StopSignal {
 public:
  void raise();
  bool raised() const { return raised_.load(std::memory_order_acquire); }
  // Used by the transfer: the function that wakes it (empty when none runs).
  void set_waker(std::function<void()> wake);

 private:
  std::atomic<bool> raised_{false};
  std::mutex mu_;
  std::function<void()> wake_;
};

// Receives the pieces of a successful body (status below 400); false stops the transfer.
using BodySink = std::function<bool(std::string_view)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual HttpOutcome send(const HttpRequest& request, const BodySink& sink, StopSignal* stop) = 0;
};

// The libcurl client of the product.
HttpClient& default_http_client();

// Reads a whole successful body; nullopt with `failure` set otherwise.
std::optional<std::string> fetch_body(HttpClient& http, const HttpRequest& request, HttpFailure& failure);

}  // namespace velto
