#include "platform/TcpConnect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/ErrnoText.h"

namespace platform {

std::unique_ptr<TcpConnect> TcpConnect::Start(const std::string& address, int port, AddressFamily family,
                                              double timeoutSeconds) {
  std::unique_ptr<TcpConnect> c(new TcpConnect());
  auto fail = [&](std::string why) {
    c->startError_ = std::move(why);
    c->finished_.store(true, std::memory_order_release);
    return std::move(c);
  };
  if (port < 1 || port > 65535) return fail("The port is out of range");
  sockaddr_storage addr{};
  socklen_t len = 0;
  const int af = family == AddressFamily::InterNetworkV6 ? AF_INET6 : AF_INET;
  if (af == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &in->sin_addr) != 1)
      return fail("Not an IPv4 address: " + address);
    len = sizeof(sockaddr_in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) != 1)
      return fail("Not an IPv6 address: " + address);
    len = sizeof(sockaddr_in6);
  }
  c->fd_ = socket(af, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (c->fd_ < 0) return fail(ErrnoText());
  c->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (c->wakeFd_ < 0) return fail(ErrnoText());
  int rc = connect(c->fd_, reinterpret_cast<sockaddr*>(&addr), len);
  if (rc != 0 && errno != EINPROGRESS) {
    // Refused at once (loopback does this): a finished, unconnected attempt, not a failed start.
    c->finished_.store(true, std::memory_order_release);
    return c;
  }
  if (rc == 0) {
    c->connected_.store(true, std::memory_order_release);
    c->finished_.store(true, std::memory_order_release);
    return c;
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeoutSeconds > 0 ? timeoutSeconds : 0));
  TcpConnect* self = c.get();
  // The worker reads only the two descriptors, which stay open until Close has joined it.
  c->worker_ = std::thread([self, fd = c->fd_, wake = c->wakeFd_, deadline] {
    for (;;) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        self->timedOut_.store(true, std::memory_order_release);
        break;
      }
      pollfd fds[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
      int n = poll(fds, 2, static_cast<int>(left.count()) + 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (fds[1].revents & POLLIN)) break;
      if (fds[0].revents) {
        int err = 0;
        socklen_t errLen = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) == 0 && err == 0)
          self->connected_.store(true, std::memory_order_release);
        break;
      }
    }
    self->finished_.store(true, std::memory_order_release);
  });
  return c;
}

void TcpConnect::Close() {
  if (worker_.joinable()) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t w = write(wakeFd_, &one, sizeof one);
    // Joining before the closes keeps the worker from polling a descriptor number that the system
    // has already reused.
    worker_.join();
  }
  if (fd_ >= 0) close(fd_);
  if (wakeFd_ >= 0) close(wakeFd_);
  // Lets Close run again, as it does when the destructor follows an explicit call.
  fd_ = wakeFd_ = -1;
  finished_.store(true, std::memory_order_release);
}

TcpConnect::~TcpConnect() {
  Close();
}

}  // namespace platform
