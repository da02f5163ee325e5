#include "analytics/FirebaseAnalytics.h"

#include "core/AppLogMgr.h"
#include "platform/JavaBridge.h"

namespace AppEntry {
namespace {

// A bridge object (made and released around the call, as the app's bridge expects) and one
// static call with texts.
std::string CallBridge(const char* method, const std::vector<std::string>& args) {
  platform::JavaBridge& bridge = platform::JavaBridge::Get();
  const char* cls = platform::JavaBridge::kUACommunicationClass;
  if (std::string error = bridge.NewObject(cls); !error.empty()) return error;
  return bridge.CallStatic(cls, method, args).error;
}

}  // namespace

std::string FirebaseAnalytics::LogCustomEvent(const std::string& eventName) {
  AppLogMgr::Log("LogCustomEvent:  ---Firebase发送sdkevent" + eventName);
  return CallBridge("SendFireBaseEvent", {eventName});
}

std::string FirebaseAnalytics::LogPurchaseEvent(const std::string& contentId, const std::string& currency,
                                                const std::string& revenue, const std::string& quantity) {
  AppLogMgr::Log("LogPurchaseEvent:  ---Firebase发送contentId:" + contentId);
  return CallBridge("SendFirePurchaseEvent", {contentId, revenue, quantity, currency});
}

}  // namespace AppEntry
