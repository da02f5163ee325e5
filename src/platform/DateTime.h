#pragma once
// Wall-clock readings in the form the app's texts use: ticks of 100 nanoseconds since
// 0001-01-01 00:00. Tests can pin "now" to a fixed UTC reading.
//
// Safe from any thread, except SetUtcNowForTest (tests, main thread).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class DateTime {
 public:
  static constexpr int64_t kTicksPerSecond = 10'000'000;
  static constexpr int64_t kTicksPerMillisecond = 10'000;
  // Ticks of 1970-01-01 00:00.
  static constexpr int64_t kUnixEpochTicks = 621'355'968'000'000'000;

  static int64_t UtcNowTicks();
  // The local wall clock: UTC plus the time zone's offset at that moment.
  static int64_t LocalNowTicks();
  // Offset of local time from UTC, in seconds, at the given UTC reading.
  static int64_t LocalOffsetSeconds(int64_t utcTicks);

  static void SetUtcNowForTest(std::optional<int64_t> utcTicks);

  // An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT", and the two older forms HTTP allows), or
  // nullopt for any other text.
  static std::optional<std::chrono::system_clock::time_point> ParseHttpDate(std::string_view text);
  // The IMF-fixdate form of a moment, as HTTP servers write it.
  static std::string FormatHttpDate(std::chrono::system_clock::time_point when);
};

}  // namespace platform
