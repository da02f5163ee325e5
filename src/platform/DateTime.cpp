#include "platform/DateTime.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace platform {
namespace {
std::atomic<bool> g_pinned{false};
std::atomic<int64_t> g_pinnedTicks{0};
}  // namespace

int64_t DateTime::UtcNowTicks() {
  if (g_pinned.load()) return g_pinnedTicks.load();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return kUnixEpochTicks + ns / 100;
}

int64_t DateTime::LocalOffsetSeconds(int64_t utcTicks) {
  std::time_t t = static_cast<std::time_t>((utcTicks - kUnixEpochTicks) / kTicksPerSecond);
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

int64_t DateTime::LocalNowTicks() {
  int64_t utc = UtcNowTicks();
  return utc + LocalOffsetSeconds(utc) * kTicksPerSecond;
}

void DateTime::SetUtcNowForTest(std::optional<int64_t> utcTicks) {
  g_pinnedTicks.store(utcTicks.value_or(0));
  g_pinned.store(utcTicks.has_value());
}

}  // namespace platform
