/*
 * Runs each HTTP request on its own pair of libcurl handles, in a loop on the calling thread. The
 * callbacks share one Transfer: they note when data last came, pass a successful body to the sink
 * and collect an error body. The loop ends when libcurl is done, on a stop signal, on a read
 * timeout or on a multi error. What ended it is then turned into an HttpOutcome, in an order that
 * matters. Another thread can cut the wait short through StopSignal, which holds the function that
 * wakes the poll.
 */
#include "ollama/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace velto {

// The flag is set before the waker is called, so the woken loop sees it. With no waker installed,
// the flag alone remains and the loop finds it at its next check.
void StopSignal::raise() {
  raised_.store(true, std::memory_order_release);
  std::lock_guard lk(mu_);
  if (wake_) wake_();
}

// Takes the lock that raise() holds during the wake call, so once this returns the old waker is no
// longer running.
void StopSignal::set_waker(std::function<void()> wake) {
  std::lock_guard lk(mu_);
  wake_ = std::move(wake);
}

namespace {

using Clock = std::chrono::steady_clock;

// What the libcurl callbacks of one transfer share.
struct Transfer {
  CURL* easy = nullptr;
  const BodySink* sink = nullptr;
  // Upper bound in bytes for `error_body`.
  std::size_t max_error_body = 0;
  std::string error_body;
  bool error_body_too_long = false;
  // Tells a stop asked for by the sink from a real write error, as libcurl reports both alike.
  bool sink_stopped = false;
  // Time of the last header or body data; the read timeout is measured from it.
  Clock::time_point last_data;
};

long response_code(CURL* easy) {
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * count;
  t->last_data = Clock::now();
  if (response_code(t->easy) >= 400) {
    // An error body over the bound is dropped whole, not cut: with a bound of 10 and 8 bytes held,
    // a piece of 5 makes 13 and clears it.
    if (t->error_body.size() + len > t->max_error_body) {
      t->error_body_too_long = true;
      t->error_body.clear();
      return 0;  // the rest is not needed
    }
    t->error_body.append(data, len);
    return len;
  }
  if (!(*t->sink)(std::string_view(data, len))) {
    t->sink_stopped = true;
    // A count other than `len` makes libcurl abort the transfer.
    return 0;
  }
  return len;
}

// Headers count as data too, so an answer with a slow body start does not look idle from the
// beginning.
size_t on_header(char*, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->last_data = Clock::now();
  return size * count;
}

// The static initializer runs once, even when several threads send their first request together.
void init_curl_once() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

HttpOutcome failed(std::string message) {
  HttpOutcome o;
  o.end = HttpEnd::failed;
  o.failure.message = std::move(message);
  return o;
}

class CurlHttpClient : public HttpClient {
 public:
  HttpOutcome send(const HttpRequest& req, const BodySink& sink, StopSignal* stop) override {
    init_curl_once();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) return failed("could not create the HTTP client");
    CURL* e = easy.get();

    Transfer t;
    t.easy = e;
    t.sink = &sink;
    t.max_error_body = req.max_error_body;
    char errbuf[CURL_ERROR_SIZE] = {0};
    std::unique_ptr<curl_slist, SlistDeleter> headers;

    curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
    // Redirects are held to plain http as well, so one that leads to another scheme fails.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");  // a direct connection; the environment is not read
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));
    if (req.total_timeout.count() > 0)
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(req.total_timeout.count()));
    // The receive buffer of `curl` itself: smaller ones cost a read and a poll
    // per piece and halve the rate of a fast stream.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 102400L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    if (req.method == "POST") {
      static const std::string kNoBody;
      const std::string& body = req.json_body ? *req.json_body : kNoBody;
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      // The explicit size lets the body contain zero bytes. libcurl does not copy the text, so it
      // has to outlive the transfer; `req` and the static empty string both do.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
      curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
      if (list) list = curl_slist_append(list, "Expect:");  // no 100-continue round trip
      headers.reset(list);
      curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    } else {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }

    CURLM* m = multi.get();
    curl_multi_add_handle(m, e);
    // Installed before the first check of the flag: a raise() before this point is seen by that
    // check, a later one wakes the poll.
    if (stop) stop->set_waker([m] { curl_multi_wakeup(m); });

    // The idle clock starts here, so the read timeout also covers connecting and waiting for the
    // first header.
    t.last_data = Clock::now();
    bool stopped = false;
    bool read_timed_out = false;
    std::string multi_error;
    for (;;) {
      if (stop && stop->raised()) {
        stopped = true;
        break;
      }
      int running = 0;
      CURLMcode mc = curl_multi_perform(m, &running);
      if (mc != CURLM_OK) {
        multi_error = curl_multi_strerror(mc);
        break;
      }
      if (running == 0) break;
      int wait_ms = 1000;
      if (req.read_timeout.count() > 0) {
        auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.last_data);
        if (idle >= req.read_timeout) {
          read_timed_out = true;
          break;
        }
        // Sleeps no longer than the idle time left. With a limit of 300 ms and 120 ms idle this
        // gives 181; the extra millisecond makes up for the rounded-down idle time, so the loop
        // does not wake just short of the limit.
        wait_ms = static_cast<int>(std::min<long long>(wait_ms, (req.read_timeout - idle).count() + 1));
      }
      mc = curl_multi_poll(m, nullptr, 0, wait_ms, nullptr);
      if (mc != CURLM_OK) {
        multi_error = curl_multi_strerror(mc);
        break;
      }
    }
    // Must come before `multi` is destroyed, since the waker holds its raw pointer.
    if (stop) stop->set_waker(nullptr);

    CURLcode rc = CURLE_OK;
    bool finished = false;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
        rc = msg->data.result;
        finished = true;
      }
    }
    const long status = response_code(e);
    // Detached here because `multi`, declared after `easy`, is destroyed first.
    curl_multi_remove_handle(m, e);

    // Checked before `rc`, which holds a write error after the sink has refused a piece.
    if (t.sink_stopped) return {HttpEnd::stopped, {}};
    if (stopped && !finished) return {HttpEnd::stopped, {}};
    // A stall in the middle of an error answer ends here too, with status 0.
    if (read_timed_out)
      return failed("Operation timed out: no data received for " + std::to_string(req.read_timeout.count()) +
                    " milliseconds");
    if (!multi_error.empty()) return failed(multi_error);
    // Comes before the `rc` check, so an error answer keeps its status even when its body was too
    // long or broke off.
    if (status >= 400) {
      HttpOutcome o;
      o.end = HttpEnd::failed;
      o.failure.status = status;
      if (rc == CURLE_OK && !t.error_body_too_long) o.failure.body = std::move(t.error_body);
      return o;
    }
    // The error buffer has the more detailed text but may be empty; then the general text of the
    // code is used.
    if (rc != CURLE_OK) return failed(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
    return {HttpEnd::complete, {}};
  }
};

}  // namespace

HttpClient& default_http_client() {
  static auto* client = new CurlHttpClient();
  return *client;
}

// Gives the body only when it is complete: pieces received before a failure are dropped.
std::optional<std::string> fetch_body(HttpClient& http, const HttpRequest& request, HttpFailure& failure) {
  std::string body;
  HttpOutcome o = http.send(request, [&](std::string_view piece) {
    body.append(piece);
    return true;
  }, nullptr);
  if (o.end == HttpEnd::complete) return body;
  failure = std::move(o.failure);
  if (o.end == HttpEnd::stopped && failure.message.empty()) failure.message = "request stopped";
  return std::nullopt;
}

}  // namespace velto
