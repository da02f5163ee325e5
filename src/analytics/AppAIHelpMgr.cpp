/*
 * Passes the stored build settings to the customer-service SDK and opens its conversation window,
 * setting the user's details anew on each opening.
 */
#include "analytics/AppAIHelpMgr.h"

#include "core/AppLogMgr.h"
#include "core/AppSettings.h"
#include "core/AppUtil.h"
#include "core/ChannelId.h"
#include "platform/SdkStandIns.h"

namespace AppEntry {

AppAIHelpMgr::AppAIHelpMgr()
    : appkey(AppSettings::GetOr("AIHelpAppKey", "")),
      domain(AppSettings::GetOr("AIHelpDomain", "")),
      appid(AppSettings::GetOr("AIHelpAppId", "")) {}

void AppAIHelpMgr::InitAiHelp() {
  // Only these two stop the set-up; an empty domain is still passed on.
  if (appkey.empty() || appid.empty()) {
    AppLogMgr::LogError(
        "AIHelp: the build settings lack AIHelpAppKey or AIHelpAppId; customer service is off");
    return;
  }
  platform::AIHelp::Init(appkey, domain, appid, language);
  platform::AIHelp::SetOnInitializedCallback([] { AppLogMgr::Log("AIHelp======initsuccess"); });
}

void AppAIHelpMgr::ShowConversation() {
  // 1.
  const std::string entranceId = "E001";
  // 2.
  const std::string channel = AppUtil::GetChannelId();
  // A channel without a known name keeps its raw id, so the tag still identifies it.
  const std::string tags = ChannelId::ChannelIdToName(channel).value_or(channel);
  // 3.
  platform::AIHelp::UpdateUserInfo(AppUtil::GetDeviceUniqueIdentifier(), "QZPlayer", tags);
  // Comes after UpdateUserInfo so that the details are set before the window opens.
  platform::AIHelp::Show(entranceId);
}

}  // namespace AppEntry
