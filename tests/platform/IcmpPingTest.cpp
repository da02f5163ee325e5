// The ICMP ping, for real, of 127.0.0.1 only: an answer where the system lets a socket open,
// else a failure; never a success without an answer.
#include "platform/Ping.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace platform {
namespace {

TEST(IcmpPingTest, LoopbackAnswersOrTheIcmpSocketIsRefused) {
  std::unique_ptr<Ping> ping = Ping::Start("127.0.0.1");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ping->isDone() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(ping->isDone());  // answered, refused, or given up after its time-out
  EXPECT_EQ(ping->ip(), "127.0.0.1");
  // Sockets for ICMP open as root or within ping_group_range: then loopback answers at once.
  if (ping->time() >= 0) {
    EXPECT_LT(ping->time(), 1000);
  }
  EXPECT_EQ(ping->isDone(), true);  // stays done
}

TEST(IcmpPingTest, NoNumericAddressFailsAtOnce) {
  for (const char* ip : {"localhost", "", "1.2.3", "1.2.3.4.5", "256.0.0.1", "::1", "01.2.3.4x"}) {
    SCOPED_TRACE(ip);
    EXPECT_FALSE(Ping::IsNumericAddress(ip));
    std::unique_ptr<Ping> ping = Ping::Start(ip);
    EXPECT_TRUE(ping->isDone());
    EXPECT_EQ(ping->time(), -1);
  }
  EXPECT_TRUE(Ping::IsNumericAddress("10.0.0.2"));
}

}  // namespace
}  // namespace platform
