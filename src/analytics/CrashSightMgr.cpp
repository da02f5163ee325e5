/*
 * Starts the crash-reporting SDK and forwards user, scene and exception data to it. InitCrash
 * works out the version text first, sets the defaults, and goes on to the start and the user id
 * only when an application id is configured. The remaining methods pass their arguments straight
 * through, except that network failures are first checked against the device's connectivity.
 */
#include "analytics/CrashSightMgr.h"

#include "core/AppLogMgr.h"
#include "core/AppSettings.h"
#include "core/AppUtil.h"
#include "hotupdate/AppResMgr.h"
#include "platform/Engine.h"
#include "platform/Resources.h"
#include "platform/SdkStandIns.h"

namespace AppEntry {
namespace {

// "1.2.3(45)" from the configuration's "v" and "vc".
std::string ReportedVersion() {
  // Keeps the parsed document alive while config points into it, so it must be declared outside
  // the branches.
  std::optional<platform::Json> own;
  const platform::Json* config = nullptr;
  if (AppResMgr* res = AppResMgr::Instance().get()) {
    // When the manager exists its answer is final: a null here leads to the app's own version, not
    // to the bundled resource.
    config = res->GetAppConfigJson();
  } else if (auto text = platform::Resources::LoadText("appConfig")) {
    // Before the version check's manager exists (a scene of the game's own).
    own = platform::ParseJson(*text);
    if (own && own->is_object()) config = &*own;
  }
  if (!config) {
    AppLogMgr::LogError("CrashSight: no configuration resource; the reported version is the app's");
    return platform::App().version();
  }
  auto text = [&](const char* key) {
    auto it = config->find(key);
    // A missing key gives empty text, so a configuration with "v" 1.2.3 but no "vc" is reported as
    // "1.2.3()".
    return it == config->end() ? std::string() : platform::JsonText(*it);
  };
  return text("v") + "(" + text("vc") + ")";
}

}  // namespace

void CrashSightMgr::InitCrash() {
  const std::string version = ReportedVersion();
  // Set before the SDK starts, so "Unknown" stands in as the user until SetUserId runs below.
  platform::CrashSight::ConfigDefault("", version, "Unknown", 0);
  std::optional<std::string> appId = AppSettings::Get("CrashSightAppId");
  if (!appId || appId->empty()) {
    AppLogMgr::LogError("CrashSight: the build settings lack CrashSightAppId; crashes are not reported");
    return;
  }
  platform::CrashSight::InitWithAppId(*appId);
  platform::CrashSight::EnableExceptionHandler();
  const std::string stored = platform::Prefs().GetString("CrashSightUserId", "");
  // An empty preference counts as unset.
  SetUserId(stored.empty() ? AppUtil::GetDeviceUniqueIdentifier() : stored);
}

void CrashSightMgr::SetUserId(const std::string& userId) {
  platform::CrashSight::SetUserId(userId);
}

void CrashSightMgr::AddSceneData(const std::string& key, const std::string& value) {
  platform::CrashSight::AddSceneData(key, value);
}

void CrashSightMgr::ReportException(const std::string& name, const std::string& message,
                                    const std::string& stackTrace) {
  platform::CrashSight::ReportException(name, message, stackTrace);
}

void CrashSightMgr::ReportNetworkException(const std::string& name, const std::string& message,
                                           const std::string& stackTrace) {
  // Failures while offline say nothing about the servers.
  if (platform::App().internetReachability() == platform::NetworkReachability::NotReachable) return;
  ReportException(name, message, stackTrace);
}

}  // namespace AppEntry
