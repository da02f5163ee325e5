#include "hotupdate/AppUpdatePatchMgr.h"

#include "core/AppLogMgr.h"
#include "platform/Scene.h"

namespace AppEntry {
namespace {
[[maybe_unused]] const bool kRegistered = platform::ComponentRegistry::Register<AppUpdatePatchMgr>();
}

void AppUpdatePatchMgr::CheckAndUpdate(bool forceSkipCheck) {
  (void)forceSkipCheck;
  AppLogMgr::LogNative("CheckAndUpdate: the patch update is not part of this build yet; reporting success");
  if (mCallback) mCallback->OnUpdateSuccess();
}

}  // namespace AppEntry
