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
  // The check task's own state joins with the task.
  std::optional<platform::Json> _appConfigJson;
};

}  // namespace AppEntry
