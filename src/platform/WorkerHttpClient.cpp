#include "platform/WorkerHttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>

#include "platform/Ascii.h"
#include "platform/CurlSetup.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the loop waits for the socket when nothing else bounds the wait.
constexpr milliseconds kLongestWait{1000};

// What one Get keeps while libcurl calls back into it (all on the calling thread).
struct Transfer {
  CURL* easy = nullptr;
  WorkerHttpClient::Receiver* receiver = nullptr;
  WorkerHttpClient::Response response;
  std::string statusLine;
  // The inactivity time-out counts from here; header lines and body deliveries move it forward.
  Clock::time_point lastActivity;

  bool responded = false;  // the receiver has seen the final response
  bool httpError = false;  // the final response's status is 400 or above
  bool refused = false;    // the receiver ended the transfer
  bool paused = false;     // held back by the receiver's allowance
  milliseconds askAgainIn{0};
  // Bytes at the start of the next delivery that the receiver already took: a paused delivery
  // comes again whole once the transfer goes on.
  size_t skip = 0;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  long Code() const {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  // The final response reached its body (or its end): hand it to the receiver once.
  bool Respond() {
    // OnWrite comes here for each delivery, so this keeps OnResponse to a single call.
    if (responded) return true;
    response.status = Code();
    // An error page never reaches the receiver: false makes OnWrite end the transfer, and Get
    // reports the status line instead.
    if (response.status >= 400) {
      httpError = true;
      return false;
    }
    // Stays -1 when the response declares no length.
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    response.contentLength = length;
    responded = true;
    if (!receiver->OnResponse(response)) {
      refused = true;
      return false;
    }
    return true;
  }

  static size_t OnHeader(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t len = size * n;
    t->lastActivity = Clock::now();
    std::string_view line(data, len);
    if (line.substr(0, 5) == "HTTP/") {
      // A new response: a redirect's target, or the answer after "100 Continue".
      t->response.headers.clear();
      t->statusLine = TrimAscii(line, kHeaderSpace);
    } else if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      if (!t->response.headers.empty()) {
        auto& value = t->response.headers.back().second;  // a folded line continues the value
        value += ' ';
        value += TrimAscii(line, kHeaderSpace);
      }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      t->response.headers.emplace_back(TrimAscii(line.substr(0, colon), kHeaderSpace),
                                       TrimAscii(line.substr(colon + 1), kHeaderSpace));
    }
    return len;
  }

  static size_t OnWrite(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t len = size * n;
    t->lastActivity = Clock::now();
    if (!t->Respond()) return 0;  // libcurl ends with a write error
    // With a delivery of 16000 bytes and an allowance of 10000 followed by 0, skip becomes 10000
    // and the transfer pauses. When the 16000 bytes come again, the receiver gets only the last
    // 6000. Subtracting what was taken also covers a skip that spans several deliveries.
    size_t taken = std::min(t->skip, len);
    t->skip -= taken;
    while (taken < len) {
      milliseconds askAgain = kLongestWait;
      size_t allowed = t->receiver->Allowance(askAgain);
      if (allowed == 0) {
        t->paused = true;
        t->askAgainIn = std::max(askAgain, milliseconds(0));
        t->skip = taken;
        return CURL_WRITEFUNC_PAUSE;
      }
      size_t piece = std::min(allowed, len - taken);
      if (!t->receiver->OnBody(data + taken, piece)) {
        t->refused = true;
        return 0;
      }
      taken += piece;
    }
    return len;
  }
};

}  // namespace

std::optional<std::string> WorkerHttpClient::Response::Header(std::string_view name) const {
  for (auto& [n, v] : headers)
    if (EqualsIgnoreAsciiCase(n, name)) return v;
  return std::nullopt;
}

WorkerHttpClient::Result WorkerHttpClient::Get(const Request& request, Receiver& receiver) {
  CurlGlobalInit();
  Result result;
  CURLM* multi = curl_multi_init();
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_ || !multi) {
      if (multi) curl_multi_cleanup(multi);
      result.outcome = stopped_ ? Outcome::Stopped : Outcome::Failed;
      if (!stopped_) result.error = "The transfer could not start";
      return result;
    }
    multi_ = multi;
  }

  Transfer t;
  t.receiver = &receiver;
  t.easy = curl_easy_init();
  std::optional<CURLcode> done;
  bool timedOut = false;
  if (t.easy) {
    SetUpCurlEasy(t.easy, request.url, {.caFile = ExtraCaFile()});
    // An HTTP client: a file URL fails here as any other scheme does.
    curl_easy_setopt(t.easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(t.easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
    if (request.http10)
      curl_easy_setopt(t.easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    std::string range;
    if (request.rangeFrom) {
      range = std::to_string(*request.rangeFrom) + "-";
      curl_easy_setopt(t.easy, CURLOPT_RANGE, range.c_str());
    }
    curl_easy_setopt(t.easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(t.easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
    curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
    curl_multi_add_handle(multi, t.easy);
    t.lastActivity = Clock::now();

    while (!done) {
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.easy) done = msg->data.result;
      if (done || stopped_) break;

      auto now = Clock::now();
      if (t.paused) {
        t.lastActivity = now;  // our own hold is no silence of the server
        milliseconds askAgain = kLongestWait;
        if (receiver.Allowance(askAgain) > 0) {
          t.paused = false;
          curl_easy_pause(t.easy, CURLPAUSE_CONT);  // may deliver the held bytes right here
          continue;
        }
        t.askAgainIn = std::max(askAgain, milliseconds(0));
      }
      auto wait = kLongestWait;
      if (t.paused) wait = std::min(wait, t.askAgainIn);
      if (request.timeout.count() > 0) {
        auto deadline = t.lastActivity + request.timeout;
        if (now >= deadline) {
          timedOut = true;
          break;
        }
        wait = std::min(wait, std::chrono::ceil<milliseconds>(deadline - now));
      }
      // Bytes ready: on at once. Else the receiver may write what it holds while we wait.
      int ready = 0;
      if (curl_multi_poll(multi, nullptr, 0, 0, &ready) == CURLM_OK && ready > 0) continue;
      if (!receiver.OnIdle()) {
        t.refused = true;
        break;
      }
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max(wait, milliseconds(1)).count()), nullptr);
    }
  }

  {
    std::lock_guard<std::mutex> lock(mu_);
    multi_ = nullptr;
  }
  if (done && *done == CURLE_OK && !t.responded && !t.httpError && !t.refused) t.Respond();
  result.status = t.easy ? t.Code() : 0;
  if (stopped_ && !(done && *done == CURLE_OK && t.responded && !t.refused)) {
    result.outcome = Outcome::Stopped;
  } else if (t.refused) {
    result.outcome = Outcome::Refused;
  } else if (t.httpError) {
    result.outcome = Outcome::Failed;
    result.error = t.statusLine.empty() ? "HTTP " + std::to_string(result.status) : t.statusLine;
  } else if (timedOut) {
    result.outcome = Outcome::Failed;
    result.error = kTimeoutError;
  } else if (!t.easy) {
    result.outcome = Outcome::Failed;
    result.error = "The transfer could not start";
  } else if (!done || *done != CURLE_OK) {
    result.outcome = Outcome::Failed;
    result.error = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(done.value_or(CURLE_FAILED_INIT));
  } else {
    result.outcome = Outcome::Done;
  }
  if (t.easy) {
    curl_multi_remove_handle(multi, t.easy);
    curl_easy_cleanup(t.easy);
  }
  curl_multi_cleanup(multi);
  return result;
}

// The flag is set before the wakeup, so the loop finds it when the poll returns. With no Get
// running, it makes the next one return Stopped without connecting.
void WorkerHttpClient::Stop() {
  std::lock_guard<std::mutex> lock(mu_);
  stopped_ = true;
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

// Lets a paused Get ask for its allowance again before the delay it was given has passed; the
// transfer itself goes on.
void WorkerHttpClient::Wake() {
  std::lock_guard<std::mutex> lock(mu_);
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

}  // namespace platform
