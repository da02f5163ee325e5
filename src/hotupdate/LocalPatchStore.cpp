#include "hotupdate/LocalPatchStore.h"

#include "bundles/ResMgr.h"
#include "core/AppDefine.h"
#include "core/AppMgr.h"
#include "core/Debugger.h"
#include "hotupdate/BundleUtility.h"
#include "hotupdate/VersionUtils.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Log.h"

namespace AppEntry::detail {

void Quit() {
  if (AppMgr* mgr = AppMgr::Instance().get())
    mgr->QuitGame();
  else
    platform::App().Quit();
}

void ShowWaiting() {
  if (AppMgr* mgr = AppMgr::Instance().get()) mgr->ShowWaitingAni(AppDefine::WaitingAniDelayTime);
}
void HideWaiting() {
  if (AppMgr* mgr = AppMgr::Instance().get()) mgr->HideWaitingAni();
}

using DezezOvuridIrived::AssetInfoMap;
using DezezOvuridIrived::BundleUtility;

std::string StorePath(std::string_view name) {
  return BundleUtility::LocalAssetBundlePath() + "/" + std::string(name);
}

std::vector<std::string> StoreFiles() {
  std::string error;
  auto names = platform::Files::ListFiles(BundleUtility::LocalAssetBundlePath(), &error);
  if (!names) {
    platform::Log::Error("cannot list the local bundle store " + BundleUtility::LocalAssetBundlePath() +
                         ": " + error);
    return {};
  }
  return std::move(*names);
}

void DeleteStoreFile(const std::string& name, std::string_view why) {
  Debugger::Log("delete " + name + " (" + std::string(why) + ")");
  // Delete answers with an error text, empty on success.
  if (std::string err = platform::Files::Delete(StorePath(name)); !err.empty())
    platform::Log::Error("cannot delete " + StorePath(name) + ": " + err);
}

bool ReadUpdateVersionList(std::optional<std::string_view> bytes,
                           std::shared_ptr<AssetInfoMap>& assetBundleInfos, std::string& versionID,
                           std::optional<std::string>& error) {
  if (!BundleUtility::ResolveVersionData(DezezOvuridIrived::ResMgr::Encrypt, bytes, assetBundleInfos,
                                         versionID, error))
    return false;
  // Lists are sound as a rule: the map is rebuilt only when an entry is refused.
  bool allValid = true;
  // A successful read has created the map if it was null, so it can be dereferenced from here on.
  for (const auto& info : *assetBundleInfos)
    allValid = allValid && BundleUtility::IsValidMD5(info.MD5);
  if (!allValid) {
    AssetInfoMap accepted;
    accepted.reserve(assetBundleInfos->size());
    for (const auto& info : *assetBundleInfos) {
      if (BundleUtility::IsValidMD5(info.MD5)) {
        accepted.Add(info);
      } else {
        platform::Log::Error("version list " + versionID + ": the entry " + info.AssetBundleName +
                             " is refused: its MD5 \"" + info.MD5 + "\" is not 32 lower-case hex digits");
      }
    }
    *assetBundleInfos = std::move(accepted);
  }
  if (!DezezOvuridIrived::VersionUtils::IsVersionText(versionID)) {
    error = "Failed resolving version data: line 1 \"" + versionID + "\" is not a version";
    return false;
  }
  // Comes after the filter so that a list of three entries, all refused, fails just like an empty
  // one.
  if (assetBundleInfos->empty()) {
    error = "Failed resolving version data: the list has no entry";
    return false;
  }
  return true;
}

}  // namespace AppEntry::detail
