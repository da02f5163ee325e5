#pragma once
// General utilities of the app core: time stamps, response-header text, the channel id,
// platform flags, the device id and opening an address.
//
//   int64_t ms = AppUtil::GetTimeStampToMilliseconds();
//
// Main thread only.
#include <cstdint>
#include <string>

#include "platform/WebRequest.h"

namespace AppEntry {

class AppUtil {
 public:
  // Milliseconds from 1970-01-01 00:00 UTC to now (UTC), rounded half to even.
  static int64_t GetTimeStampToMilliseconds();
  // Milliseconds from the local reading of the epoch to the local wall clock, fraction cut off.
  static int64_t GetLocalTime();
  // Milliseconds from the local reading of the epoch to `dataTimeTicks` (100 ns ticks since
  // 0001-01-01), fraction cut off.
  static int64_t GetUTCTime(int64_t dataTimeTicks);
  // One "[name, value]\n" line per response header, in order; "" for an absent request.
  static std::string GetResponseHeadersStr(const platform::WebRequest* request);
  static void OpenUrl(const std::string& url);
  static std::string GetDeviceUniqueIdentifier();
  static bool IsChinaPlatform();
  static bool IsOvraPlatform();
  // The distribution channel id; read from the configuration resource while AppMgr has none.
  static std::string GetChannelId();
  static void SaveAppStartTime() {}
  static void DebugAppStartTime(const std::string& checkPoint) { (void)checkPoint; }

 private:
  static int64_t LocalEpochTicks();
};

}  // namespace AppEntry
