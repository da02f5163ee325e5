#pragma once
// Bridge to the crash-reporting service: started by the boot before the version check; names
// the user whose crashes are reported and passes scene data and handled exceptions on. The hot
// update reports its network failures here, the game code its own exceptions. The service's
// application id is the build setting "CrashSightAppId", never logged.
//
//   CrashSightMgr::Instance().ReportNetworkException("获取ServerJson异常", error, url);
//
// Main thread only.
#include <string>

#include "core/Singleton.h"

namespace AppEntry {

class CrashSightMgr : public Singleton<CrashSightMgr> {
 public:
  bool IsDebug = true;  // nothing reads it

  // Defaults (channel "", version "v(vc)" of the configuration, user "Unknown", delay 0), the
  // start with the application id, the handler for uncaught errors, then the user: the
  // preference "CrashSightUserId" when it is set, else the device id.
  void InitCrash();
  void SetUserId(const std::string& userId);
  void AddSceneData(const std::string& key, const std::string& value);
  void ReportException(const std::string& name, const std::string& message, const std::string& stackTrace);
  // A network failure of the hot update; reported only while the internet is reachable.
  void ReportNetworkException(const std::string& name, const std::string& message,
                              const std::string& stackTrace);
};

}  // namespace AppEntry
