/*
 * Helpers for time, platform flags, the device id and the channel id, mostly thin calls into other
 * classes. GetLocalTime and GetUTCTime subtract the same cached local epoch, so their results can
 * be compared, while GetTimeStampToMilliseconds counts from the UTC epoch. GetChannelId keeps its
 * answer in AppMgr, if there is one, and reads the configuration only while that field is empty.
 */
#include "core/AppUtil.h"

#include "analytics/AppleKeyChainMgr.h"
#include "core/AppBuildFlag.h"
#include "core/AppLogMgr.h"
#include "core/AppMgr.h"
#include "core/ChannelId.h"
#include "hotupdate/AppResMgr.h"
#include "platform/DateTime.h"
#include "platform/Engine.h"
#include "platform/TestReset.h"

namespace AppEntry {
namespace {
using platform::DateTime;

bool g_epochTaken = false;
int64_t g_localEpochTicks = 0;
[[maybe_unused]] const bool kReset = platform::TestReset::Register([] { g_epochTaken = false; });

// Integer milliseconds of a tick span, the half rounded to the even neighbour.
int64_t RoundTicksToMs(int64_t ticks) {
  int64_t q = ticks / DateTime::kTicksPerMillisecond;
  int64_t r = ticks % DateTime::kTicksPerMillisecond;
  // Division cuts toward zero, so a negative span is moved to the floor first: -15000 ticks give q
  // = -1, r = -5000, which become q = -2, r = 5000.
  if (r < 0) {
    r += DateTime::kTicksPerMillisecond;
    --q;
  }
  const int64_t half = DateTime::kTicksPerMillisecond / 2;
  // A tie goes up only from an odd q: 25000 ticks stay at 2 ms, 35000 become 4 ms.
  if (r > half || (r == half && (q & 1) != 0)) ++q;
  return q;
}
}  // namespace

int64_t AppUtil::LocalEpochTicks() {
  if (!g_epochTaken) {
    // Uses the zone's offset at the epoch, not today's, so a daylight-saving shift since then
    // stays in the results. It is taken once per run.
    g_localEpochTicks = DateTime::kUnixEpochTicks +
                        DateTime::LocalOffsetSeconds(DateTime::kUnixEpochTicks) * DateTime::kTicksPerSecond;
    g_epochTaken = true;
  }
  return g_localEpochTicks;
}

int64_t AppUtil::GetTimeStampToMilliseconds() {
  return RoundTicksToMs(DateTime::UtcNowTicks() - DateTime::kUnixEpochTicks);
}

int64_t AppUtil::GetLocalTime() {
  return (DateTime::LocalNowTicks() - LocalEpochTicks()) / DateTime::kTicksPerMillisecond;
}

int64_t AppUtil::GetUTCTime(int64_t dataTimeTicks) {
  return (dataTimeTicks - LocalEpochTicks()) / DateTime::kTicksPerMillisecond;
}

std::string AppUtil::GetResponseHeadersStr(const platform::WebRequest* request) {
  if (!request) return "";
  std::string out;
  for (auto& [name, value] : request->responseHeaders())
    out += "[" + name + ", " + value + "]\n";
  return out;
}

void AppUtil::OpenUrl(const std::string& url) {
  platform::App().OpenURL(url);
}

std::string AppUtil::GetDeviceUniqueIdentifier() {
  return AppleKeyChainMgr::GetDeviceUniqueIdentifier();
}

bool AppUtil::IsChinaPlatform() {
  return AppBuildFlag::Has("IS_CHINA_PLATFORM");
}

bool AppUtil::IsOvraPlatform() {
  return AppBuildFlag::Has("IS_OVRA_PLATFORM");
}

std::string AppUtil::GetChannelId() {
  AppMgr* mgr = AppMgr::Instance().get();
  if (mgr && !mgr->ChannelId.empty()) return mgr->ChannelId;

  // Without a channel the boot cannot go on; a missing resource or key means Unknown.
  std::string channel = ChannelId::Unknown;
  AppResMgr* res = AppResMgr::Instance().get();
  const platform::Json* cfg = res ? res->GetAppConfigJson() : nullptr;
  if (!cfg) {
    AppLogMgr::LogError("GetChannelId: no configuration resource, using channel " + channel);
  } else if (auto it = cfg->find("channelId"); it == cfg->end()) {
    AppLogMgr::LogError("GetChannelId: the configuration has no \"channelId\", using channel " + channel);
  } else {
    channel = platform::JsonText(*it);
  }
  // The fallback is stored too, so a failure is logged once per AppMgr. An empty id is read again
  // on the next call, as is any id while there is no AppMgr.
  if (mgr) mgr->ChannelId = channel;
  return channel;
}

}  // namespace AppEntry
