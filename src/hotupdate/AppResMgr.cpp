#include "hotupdate/AppResMgr.h"

#include "core/AppLogMgr.h"
#include "platform/Resources.h"

namespace AppEntry {
namespace {
[[maybe_unused]] const bool kRegistered = platform::ComponentRegistry::Register<AppResMgr>();
}

void AppResMgr::StartCheckVersion() {
  AppLogMgr::Log("AppResMgr.StartCheckVersion");
}

const platform::Json* AppResMgr::GetAppConfigJson() {
  if (_appConfigJson) return &*_appConfigJson;
  auto text = platform::Resources::LoadText("appConfig");
  if (!text) {
    AppLogMgr::LogError("appConfig: the package has no configuration resource");
    return nullptr;
  }
  auto json = platform::ParseJson(*text);
  if (!json || !json->is_object()) {
    AppLogMgr::LogError("appConfig: the configuration resource holds no JSON object");
    return nullptr;
  }
  _appConfigJson = std::move(*json);
  return &*_appConfigJson;
}

}  // namespace AppEntry
