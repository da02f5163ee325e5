/*
 * Sends one ICMP echo request from the constructor and looks for its reply in isDone, without
 * blocking. A matching reply and Fail both set done_ and close the socket, after which isDone
 * returns at once and time_ stays fixed. The sequence number, and on a raw socket the id too, ties
 * a reply to its request. Start hands out the test factory's ping instead when one is set.
 */
#include "platform/Ping.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Crypto.h"
#include "platform/TestReset.h"

namespace platform {
namespace {

Ping::Factory& TestFactory() {
  static Ping::Factory f;
  return f;
}
[[maybe_unused]] const bool kReset = TestReset::Register([] { TestFactory() = nullptr; });

int64_t NowNs() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);  // the clock of the receive time stamps
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// The Internet checksum: big-endian 16-bit words are summed, carries folded back in and the result
// inverted. Bytes 08 00 00 01 sum to 0x0801 and give 0xF7FE; an odd last byte counts as a high
// byte.
uint16_t Checksum(const uint8_t* data, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < n; i += 2)
    sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (n & 1) sum += static_cast<uint32_t>(data[n - 1] << 8);
  while (sum >> 16)
    sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

class IcmpPing final : public Ping {
 public:
  explicit IcmpPing(const std::string& ip) : Ping(ip) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (!IsNumericAddress(ip) || ::inet_pton(AF_INET, ip.c_str(), &to.sin_addr) != 1) {
      Fail();
      return;
    }
    // Unprivileged first; a raw socket where the system allows it (root, CAP_NET_RAW).
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    // Remembered because the two kinds of socket deliver different bytes to IsOurReply.
    raw_ = fd_ < 0;
    if (raw_) fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ < 0) {
      Fail();
      return;
    }
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);

    uint8_t random[4];
    RandomBytes(random);
    id_ = static_cast<uint16_t>(random[0] << 8 | random[1]);
    seq_ = static_cast<uint16_t>(random[2] << 8 | random[3]);
    // Eight header bytes, then eight of payload. The checksum bytes 2 and 3 must still be zero
    // when the sum is taken.
    uint8_t packet[16] = {};
    packet[0] = ICMP_ECHO;
    packet[4] = static_cast<uint8_t>(id_ >> 8);
    packet[5] = static_cast<uint8_t>(id_);
    packet[6] = static_cast<uint8_t>(seq_ >> 8);
    packet[7] = static_cast<uint8_t>(seq_);
    std::memcpy(packet + 8, "LAUNCHER", 8);
    const uint16_t sum = Checksum(packet, sizeof packet);
    packet[2] = static_cast<uint8_t>(sum >> 8);
    packet[3] = static_cast<uint8_t>(sum);
    sentNs_ = NowNs();
    if (::sendto(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
        static_cast<ssize_t>(sizeof packet)) {
      Fail();
      return;
    }
  }
  ~IcmpPing() override { Close(); }

  bool isDone() override {
    if (done_) return true;
    uint8_t buffer[1500];
    alignas(cmsghdr) char control[256];
    for (;;) {
      // Set up afresh for each read, since recvmsg overwrites the lengths in msg.
      iovec iov{buffer, sizeof buffer};
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) Fail();
        break;
      }
      // Other packets are dropped and the next one read at once, until the socket is empty.
      if (!IsOurReply(buffer, static_cast<size_t>(n))) continue;
      // Stands in when the message carries no kernel time stamp.
      int64_t receivedNs = NowNs();
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
          timespec ts;
          std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
          receivedNs = int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
        }
      // Rounded down to whole milliseconds: 1,999,999 ns gives 1, and less than a millisecond
      // gives 0, which still counts as an answer. A clock set back reads as 0, not as the negative
      // value of a failure.
      time_ = static_cast<int>(std::max<int64_t>(0, receivedNs - sentNs_) / 1000000);
      done_ = true;
      Close();
      return true;
    }
    // Checked after the reads, so a reply already waiting in the socket wins over the timeout,
    // however late the poll.
    if (!done_ && NowNs() - sentNs_ > static_cast<int64_t>(kTimeoutSeconds * 1e9)) Fail();
    return done_;
  }
  int time() const override { return done_ ? time_ : -1; }

 private:
  void Fail() {
    done_ = true;
    time_ = -1;
    Close();
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool IsOurReply(const uint8_t* p, size_t n) const {
    if (raw_) {  // a raw socket sees the IP header, and every ICMP packet of the host
      if (n < sizeof(iphdr)) return false;
      // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes, and IP
      // options make it longer.
      const size_t header = static_cast<size_t>(p[0] & 0x0F) * 4;
      if (header < sizeof(iphdr) || n < header) return false;
      p += header;
      n -= header;
    }
    // The type check also drops our own request, which a raw socket sees when pinging loopback.
    if (n < 8 || p[0] != ICMP_ECHOREPLY) return false;
    const uint16_t id = static_cast<uint16_t>(p[4] << 8 | p[5]);
    const uint16_t seq = static_cast<uint16_t>(p[6] << 8 | p[7]);
    // A datagram socket's id is the kernel's own; the kernel only hands it our replies.
    return seq == seq_ && (!raw_ || id == id_);
  }

  int fd_ = -1;
  bool raw_ = false;
  bool done_ = false;
  int time_ = -1;
  uint16_t id_ = 0;
  uint16_t seq_ = 0;
  int64_t sentNs_ = 0;
};

}  // namespace

bool Ping::IsNumericAddress(const std::string& ip) {
  in_addr addr;
  // inet_pton takes exactly four dotted decimal parts, nothing else.
  return !ip.empty() && ip.size() <= 15 && ::inet_pton(AF_INET, ip.c_str(), &addr) == 1;
}

std::unique_ptr<Ping> Ping::Start(const std::string& ip) {
  if (TestFactory()) return TestFactory()(ip);
  return std::make_unique<IcmpPing>(ip);
}

void Ping::SetFactoryForTest(Factory factory) {
  TestFactory() = std::move(factory);
}

}  // namespace platform
