#pragma once
// The patch update: the second half of the start-up update, created by the version check on the
// object "UpdateMgr" under "AppManager". It decides the resource version in use, downloads the
// missing bundles and checks them, then reports to its owner (mCallback).
//
//   auto* patch = ComponentSingleton<AppUpdatePatchMgr>::CreateInstance(false, root, "UpdateMgr");
//   patch->Init(owner);
//   patch->CheckAndUpdate(false);
//
// This build reports success at once; the download and the check come with the patch update.
// Main thread only.
#include "core/ComponentSingleton.h"
#include "hotupdate/UpdateCallBackInterface.h"

namespace AppEntry {

class AppUpdatePatchMgr : public ComponentSingleton<AppUpdatePatchMgr> {
  ENGINE_COMPONENT("AppEntry.AppUpdatePatchMgr")
 public:
  // The owner; the version check outlives this component (it is a sibling under "AppManager").
  DezezOvuridIrived::UpdateCallBackInterface* mCallback = nullptr;

  void Init(DezezOvuridIrived::UpdateCallBackInterface* callback) { mCallback = callback; }
  void CheckAndUpdate(bool forceSkipCheck);
};

}  // namespace AppEntry
