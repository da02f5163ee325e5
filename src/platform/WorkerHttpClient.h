#pragma once
// An HTTP or HTTPS GET that runs on the calling thread, for transfers that own a thread of their
// own (the framework downloader's workers); the engine's web requests run on the network thread
// instead and complete on the main thread. It takes the one curl set-up of the app (CurlSetup.h):
// validation always on, the extra CA file, a few redirects; only HTTP and HTTPS, also for a URL of
// another scheme (which fails with libcurl's text).
//
//   platform::WorkerHttpClient client;                  // one per transfer
//   auto result = client.Get({.url = url, .rangeFrom = 100, .timeout = 30s}, receiver);
//   ...  client.Stop();                                   // from any thread: Get returns soon
//
// The receiver sees the final response (status below 400) before its first body byte, then the
// body as it arrives. It may hold the body back: an allowance of 0 pauses the transfer (libcurl's
// pause, no byte is lost) until the allowance opens again; the time held back never counts as
// inactivity. Statuses of 400 and above end the transfer with the status line as error text.
//
// Get runs on one thread at a time; Stop and Wake are safe from any thread, also before Get.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class WorkerHttpClient {
 public:
  struct Request {
    std::string url;
    bool http10 = false;
    // Asks for the bytes from this offset to the end ("Range: bytes=N-").
    std::optional<uint64_t> rangeFrom = std::nullopt;
    // Longest time without a byte in either direction (connecting and the response included);
    // 0: no limit. The receiver's holds do not count.
    std::chrono::milliseconds timeout{0};
  };

  struct Response {
    long status = 0;
    int64_t contentLength = -1;  // of this body (of the range, for a 206); -1: none given
    std::vector<std::pair<std::string, std::string>> headers;
    // First header of that name (any case), or none.
    std::optional<std::string> Header(std::string_view name) const;
  };

  class Receiver {
   public:
    virtual ~Receiver() = default;
    // The final response; false ends the transfer (Outcome::Refused).
    virtual bool OnResponse(const Response& response) = 0;
    // Body bytes that may be taken now; 0 holds the body back until the next ask, which comes
    // after `askAgainIn` at the latest (sooner after Wake).
    virtual size_t Allowance(std::chrono::milliseconds& askAgainIn) {
      (void)askAgainIn;
      return SIZE_MAX;
    }
    // At most the allowance's bytes; false ends the transfer (Outcome::Refused).
    virtual bool OnBody(const char* data, size_t size) = 0;
    // The client is about to wait with no byte ready: a receiver that holds body bytes back (to
    // write them in larger pieces) writes them now. False ends the transfer (Outcome::Refused).
    virtual bool OnIdle() { return true; }
  };

  enum class Outcome {
    Done,     // the body ended cleanly
    Failed,   // network, TLS, time-out or HTTP error status; `error` says which
    Stopped,  // Stop was called
    Refused,  // the receiver ended it
  };
  struct Result {
    Outcome outcome = Outcome::Failed;
    std::string error;  // empty when Done
    long status = 0;    // the last response's status, 0 when none came
  };

  static constexpr std::string_view kTimeoutError = "Request timeout";

  WorkerHttpClient() = default;
  WorkerHttpClient(const WorkerHttpClient&) = delete;
  WorkerHttpClient& operator=(const WorkerHttpClient&) = delete;

  // Blocks until the transfer ends. A client serves one Get at a time; once stopped, every
  // later Get returns Stopped at once.
  Result Get(const Request& request, Receiver& receiver);

  void Stop();
  // Asks the receiver's allowance again now (its budget may have grown).
  void Wake();

 private:
  std::mutex mu_;
  void* multi_ = nullptr;  // the running Get's curl multi handle, under `mu_`
  std::atomic<bool> stopped_{false};
};

}  // namespace platform
