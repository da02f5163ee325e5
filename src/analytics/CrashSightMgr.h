#pragma once
// Bridge to the crash-reporting service: started by the boot before the version check.
// The service bridge comes with the analytics subsystem; until then the call is logged.
//
// Main thread only.
#include "core/Singleton.h"

namespace AppEntry {

class CrashSightMgr : public Singleton<CrashSightMgr> {
 public:
  bool IsDebug = true;
  void InitCrash();
};

}  // namespace AppEntry
