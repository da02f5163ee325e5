#include "analytics/CrashSightMgr.h"

#include "core/AppLogMgr.h"

namespace AppEntry {

void CrashSightMgr::InitCrash() {
  AppLogMgr::Log("CrashSightMgr.InitCrash");
}

void CrashSightMgr::ReportNetworkException(const std::string& name, const std::string& message,
                                           const std::string& stackTrace) {
  (void)stackTrace;
  AppLogMgr::Log("CrashSightMgr.ReportNetworkException " + name + ": " + message);
}

}  // namespace AppEntry
