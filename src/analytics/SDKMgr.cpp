#include "analytics/SDKMgr.h"

#include "core/AppLogMgr.h"
#include "platform/ui/Root.h"
#include "platform/ui/Toolkit.h"

namespace AppEntry {

void SDKMgr::InitSDK() {
  AppLogMgr::Log("SDKMgr.InitSDK");
}

void SDKMgr::SendSDKEventByIsNew(const std::string& eventName) {
  AppLogMgr::Log("SDKMgr.SendSDKEventByIsNew " + eventName);
}

void SDKMgr::SendSDKEventByAlways(const std::string& eventName) {
  AppLogMgr::Log("SDKMgr.SendSDKEventByAlways " + eventName);
}

namespace {
float InUiUnits(float pixels) {
  float scale = platform::ui::Toolkit::Get().root().contentScaleFactor();
  return scale > 0 ? pixels / scale : pixels;
}
}  // namespace

float SDKMgr::GetSafeDistanceTop() const {
  return InUiUnits(platform::ui::Toolkit::Get().screen().safeAreaTop());
}

float SDKMgr::GetSafeDistanceBottom() const {
  return InUiUnits(platform::ui::Toolkit::Get().screen().safeAreaBottom());
}

}  // namespace AppEntry
