/*
 * Reads the system clock as 100-nanosecond ticks, derives local time by adding the zone's offset
 * to UTC, and converts between HTTP date texts and system_clock time points. Both readings of
 * "now" pass through UtcNowTicks, so a pinned value governs them alike; the HTTP date functions
 * never look at it.
 */
#include "platform/DateTime.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <curl/curl.h>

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
  // Whole Unix seconds, the rest dropped: kUnixEpochTicks + 15,000,000 gives 1.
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
  // The ticks go in before the flag, so a reader that sees a new pin also sees its value.
  g_pinnedTicks.store(utcTicks.value_or(0));
  g_pinned.store(utcTicks.has_value());
}

std::optional<std::chrono::system_clock::time_point> DateTime::ParseHttpDate(std::string_view text) {
  // curl_getdate reads all three forms; it needs a terminated text and answers -1 for junk.
  if (text.empty() || text.size() > 64 || text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string copy(text);
  const time_t seconds = curl_getdate(copy.c_str(), nullptr);
  if (seconds == -1) return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds);
}

std::string DateTime::FormatHttpDate(std::chrono::system_clock::time_point when) {
  // Fixed English names, because HTTP wants them whatever the process locale is.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  // A date with a four-digit year takes 29 characters and the terminator.
  char out[40];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return out;
}

}  // namespace platform
