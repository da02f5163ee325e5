#pragma once
// The version check of the start-up update: finds which servers to use and whether this app
// version may run, then hands over to the patch update. It also owns the configuration resource
// "appConfig" of the package, which the app core reads for its channel id.
//
//   const platform::Json* cfg = AppResMgr::Instance()->GetAppConfigJson();
//
// The check task comes with the hot-update subsystem; until then StartCheckVersion is logged.
// Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "core/ComponentSingleton.h"
#include "platform/Json.h"

namespace AppEntry {

class AppResMgr : public ComponentSingleton<AppResMgr> {
  ENGINE_COMPONENT("AppEntry.AppResMgr")
 public:
  enum class MatchType : int32_t { NotMatch = 0, SuperMatch = 1, MatchSuccess = 2 };
  enum class DeviceType : int32_t { Unknown = 0, Android = 1, Ios = 2, Pc = 3 };

  void StartCheckVersion();

  // The parsed configuration resource, loaded on the first call and kept; nullptr when the
  // resource is missing or holds no JSON object (the next call then tries again).
  const platform::Json* GetAppConfigJson();

  int32_t ClusterListUrlIndex = 0;

 private:
  MatchType _matchType = MatchType::NotMatch;
  std::string _jsonPath;
  bool _hasError = false;
  std::string _error;
  int32_t _errorCode = 0;
  std::optional<std::string> _downloadURL;
  std::optional<platform::Json> _jsonDownloadPackage;
  std::optional<platform::Json> _appConfigJson;
  bool _isTestOpen = false;
  std::string _testServerUrl;
  int32_t _hotUpUrlIndex = 0;
  std::vector<std::string> _hotUpdateUrlList;
};

}  // namespace AppEntry
