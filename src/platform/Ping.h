#pragma once
// The engine's ICMP ping: one echo request to a numeric IPv4 address, sent when the ping is made;
// the caller polls isDone() and time() (the round trip in whole milliseconds) from its frames.
// It uses an unprivileged ICMP datagram socket, else a raw ICMP socket; where neither opens, or
// the address is no numeric IPv4 address, the ping is done at once and failed. An answer that
// has not come within kTimeoutSeconds fails it too. A failed ping is done with time() -1: it
// never passes for an answer. No thread: each poll reads the socket without waiting, and the
// round trip is taken from the kernel's receive time stamp, so the polling rate does not add to it.
//
//   std::unique_ptr<platform::Ping> ping = platform::Ping::Start("127.0.0.1");
//   while (!ping->isDone()) co_await platform::WaitSecondsRealtime(0.1);
//   if (ping->time() >= 0) ...
//
// Tests put a scripted fake in place for slow and failed answers (SetFactoryForTest); they ping
// 127.0.0.1 only. Main thread only (one ping object per caller).
#include <functional>
#include <memory>
#include <string>

namespace platform {

class Ping {
 public:
  static constexpr double kTimeoutSeconds = 2.0;

  virtual ~Ping() = default;
  // Polls for the answer; true once it came or the ping failed.
  virtual bool isDone() = 0;
  // The round trip in milliseconds once done with an answer; -1 before and for a failed ping.
  virtual int time() const = 0;
  const std::string& ip() const { return ip_; }

  static std::unique_ptr<Ping> Start(const std::string& ip);
  // A numeric IPv4 address in dotted form ("127.0.0.1"), the only kind the engine pings.
  static bool IsNumericAddress(const std::string& ip);

  // Tests only: Start makes its pings with `factory` (empty: real pings again).
  using Factory = std::function<std::unique_ptr<Ping>(const std::string& ip)>;
  static void SetFactoryForTest(Factory factory);

 protected:
  explicit Ping(std::string ip) : ip_(std::move(ip)) {}

 private:
  std::string ip_;
};

}  // namespace platform
