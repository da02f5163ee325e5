#include "analytics/CrashSightMgr.h"

#include "core/AppLogMgr.h"

namespace AppEntry {

void CrashSightMgr::InitCrash() {
  AppLogMgr::Log("CrashSightMgr.InitCrash");
}

}  // namespace AppEntry
