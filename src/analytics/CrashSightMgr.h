#pragma once
// Bridge to the crash-reporting service: started by the boot before the version check.
// The service bridge comes with the analytics subsystem; until then the calls are logged.
//
// Main thread only.
#include <string>

#include "core/Singleton.h"

namespace AppEntry {

class CrashSightMgr : public Singleton<CrashSightMgr> {
 public:
  bool IsDebug = true;
  void InitCrash();
  // A network failure of the hot update; reported only while the internet is reachable.
  void ReportNetworkException(const std::string& name, const std::string& message,
                              const std::string& stackTrace);
};

}  // namespace AppEntry
