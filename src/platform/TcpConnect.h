#pragma once
// A TCP connect that never blocks the main thread: the socket is non-blocking and a worker
// thread waits for the handshake (or the deadline), then sets two atomic flags. The owner polls
// them each frame and closes the attempt itself; Close (and the destructor) wakes the worker,
// joins it and only then closes the socket, so no completion runs while the socket goes away.
//
//   auto tcp = platform::TcpConnect::Start("127.0.0.1", 8080, AddressFamily::InterNetwork, 10.0);
//   if (!tcp->startError().empty()) ...                      // bad address, no socket
//   co_await platform::WaitUntil([&] { return tcp->finished(); });
//   bool ok = tcp->connected();
//   tcp->Close();
//
// Start, Close and the reads on the owner's thread; the worker writes only the atomics.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/NameLookup.h"

namespace platform {

class TcpConnect {
 public:
  // Connects to a literal address of that family (a name is looked up first by the caller).
  static std::unique_ptr<TcpConnect> Start(const std::string& address, int port, AddressFamily family,
                                           double timeoutSeconds);
  ~TcpConnect();
  TcpConnect(const TcpConnect&) = delete;
  TcpConnect& operator=(const TcpConnect&) = delete;

  // Non-empty when the attempt could not start (then finished() is true at once).
  const std::string& startError() const { return startError_; }
  // The handshake ended (either way) or the deadline passed.
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  bool connected() const { return connected_.load(std::memory_order_acquire); }
  bool timedOut() const { return timedOut_.load(std::memory_order_acquire); }
  void Close();

 private:
  TcpConnect() = default;
  int fd_ = -1;
  int wakeFd_ = -1;  // eventfd: Close wakes the worker
  std::thread worker_;
  std::string startError_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> timedOut_{false};
};

}  // namespace platform
