#pragma once
// The millisecond wall clock of the load-step timings and the map helpers.
//
// No state; safe from any thread.
#include <cstdint>

namespace AppEntry {

class TimeHelper {
 public:
  // UTC milliseconds since 1970-01-01 00:00:00: the elapsed time in 100-nanosecond ticks as a
  // double of milliseconds, rounded to the nearest integer, ties to the even one.
  static int64_t GetTimeStampToMilliseconds();
};

}  // namespace AppEntry
