#include "analytics/SDKMgr.h"

#include "core/AppLogMgr.h"

namespace AppEntry {

void SDKMgr::InitSDK() {
  AppLogMgr::Log("SDKMgr.InitSDK");
}

void SDKMgr::SendSDKEventByIsNew(const std::string& eventName) {
  AppLogMgr::Log("SDKMgr.SendSDKEventByIsNew " + eventName);
}

}  // namespace AppEntry
