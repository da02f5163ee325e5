#pragma once
// The customer-service bridge: opens the conversation for the version check's app-too-old box,
// the start panel and the network diagnosis. The service comes with the analytics subsystem;
// until then the call is logged.
//
// Main thread only.
#include "core/Singleton.h"

namespace AppEntry {

class AppAIHelpMgr : public Singleton<AppAIHelpMgr> {
 public:
  void ShowConversation();
};

}  // namespace AppEntry
