#pragma once
// The customer-service bridge: the SDK's set-up at boot and the conversation that the version
// check's app-too-old box, the start panel and the network diagnosis open, with the player's
// device id and channel. The application key, tenant host and application id are build settings
// ("AIHelpAppKey", "AIHelpDomain", "AIHelpAppId"), read when the manager is made and never logged.
//
// Main thread only.
#include <string>

#include "core/Singleton.h"

namespace AppEntry {

class AppAIHelpMgr : public Singleton<AppAIHelpMgr> {
 public:
  AppAIHelpMgr();
  // Initialises the SDK with the settings; its initialisation callback logs
  // "AIHelp======initsuccess". Refused with a logged error when a key or id is missing.
  void InitAiHelp();
  // Entrance "E001"; user: the device id, the name "QZPlayer" and the channel's name as tag
  // (the raw channel id when it has no name).
  void ShowConversation();

  std::string language = "English";

 private:
  std::string appkey;
  std::string domain;
  std::string appid;
};

}  // namespace AppEntry
