// The check and repair of the local bundle store (AppUpdatePatchMgr's second half): the check
// that hashes the downloaded bundles and deletes what the list does not account for, the repair
// passes, the full repair of the start panel.
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analytics/SDKMgr.h"
#include "bundles/ResMgr.h"
#include "core/AppEventMgr.h"
#include "core/AppLogMgr.h"
#include "core/AppMgr.h"
#include "core/AppProgress.h"
#include "core/Debugger.h"
#include "core/InitLang.h"
#include "core/LangStr.h"
#include "hotupdate/AppUpdatePatchMgr.h"
#include "hotupdate/BundleUpdate.h"
#include "hotupdate/BundleUtility.h"
#include "hotupdate/LocalPatchStore.h"
#include "platform/Files.h"
#include "platform/Format.h"

namespace AppEntry {
namespace {

using detail::Quit;
using detail::StorePath;
using DezezOvuridIrived::ABLocationType;
using DezezOvuridIrived::AssetInfo;
using DezezOvuridIrived::AssetInfoMap;
using DezezOvuridIrived::BundleUpdate;
using DezezOvuridIrived::BundleUtility;
using DezezOvuridIrived::ResMgr;

// Looks at the last path part alone and minds the case: "ui/pack.zip" passes, while "v1.zip/pack"
// and "ui/pack.ZIP" do not.
bool HasZipExtension(std::string_view name) {
  const size_t slash = name.find_last_of('/');
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = file.rfind('.');
  return dot != std::string_view::npos && file.substr(dot) == ".zip";
}

}  // namespace

// --- A. check and repair ---

platform::Task AppUpdatePatchMgr::CheckAndRepair() {
  // 1.
  AppLogMgr::LogNative("start check md5");
  // Maps the count onto this stage's share of the bar: 50 of 200 stands a quarter of the way from
  // ResCheck to ResCheckFinish. The check reports only from inside its loop over the entries, so
  // the divisor is at least 1.
  CheckProgress reporter = [this](float done, float all) {
    if (!mCallback) return;
    mCallback->OnMessage(platform::Format("{0}:{1}/{2}", Lang(LangStr::CheckRes), static_cast<int64_t>(done),
                                          static_cast<int64_t>(all)),
                         false);
    mCallback->OnProgress(AppProgress::ResCheck +
                          (AppProgress::ResCheckFinish - AppProgress::ResCheck) * done / all);
  };
  platform::Task check = CheckLocalAssetBundles(true, reporter);
  co_await check;
  // 2.
  if (_checkLocalAssets) co_return;
  // 3.
  if (retryCnt > 2 || hasError) {
    // retryCnt rises once per round: counted from 0, three repairs run and the fourth failed check
    // ends here. While hasError stays set, a later failed check stops at once.
    hasError = true;
    if (mCallback)
      mCallback->OnPopUpMessageBox(Lang(LangStr::ResUpdateFail), Lang(LangStr::ErrorRetry), Lang(LangStr::Ok),
                                   Quit);
    co_return;
  }
  // 4.
  if (mCallback)
    mCallback->OnMessage(platform::Format(Lang(LangStr::StartRepair), errorAssetBundleInfos.size()), true);
  // Counted before the download, so that a round that fetches nothing still brings the recursion
  // below nearer its end.
  ++retryCnt;
  platform::Task repair = DownloadAssetBundleInfos(errorAssetBundleInfos);
  co_await repair;
  platform::Task again = CheckAndRepair();
  co_await again;
}

// --- B. the check ---

AssetInfoMap AppUpdatePatchMgr::GetAssetInfosForCheck(const AssetInfoMap& assetInfos,
                                                      const std::map<std::string, bool>& checkMD5Dict) {
  AssetInfoMap selected;
  for (const AssetInfo& info : assetInfos)
    if (checkMD5Dict.contains(info.MD5)) selected.Add(info);
  return selected;
}

void AppUpdatePatchMgr::RemoveLocalFile(std::map<std::string, std::string>& localFiles,
                                        const AssetInfo& assetInfo) {
  // Nothing leaves the disk here: striking the name from localFiles spares the file from the
  // deletion that ends the check. An MD5 without a local file changes nothing.
  localFiles.erase(assetInfo.MD5);
}

platform::Task AppUpdatePatchMgr::CheckLocalAssetBundles(bool checkMD5, CheckProgress progress) {
  // 1.
  SDKMgr::Instance().SendSDKEventByAlways("ResCheck");
  errorAssetBundleInfos.clear();

  // 2.
  const std::string versionPath = StorePath(BundleUtility::VersionFileName);
  if (!platform::Files::Exists(versionPath)) {
    AppLogMgr::LogNative(platform::Format("File dosen't exist: {0}", BundleUtility::VersionFileName));
    _checkLocalAssets = true;
    co_return;
  }

  // 3.
  std::string readError;
  std::optional<std::string> bytes = platform::Files::ReadAll(versionPath, &readError);
  std::shared_ptr<AssetInfoMap> infos;
  std::string versionID;
  std::optional<std::string> error = readError;
  if (!bytes || !detail::ReadUpdateVersionList(*bytes, infos, versionID, error)) {
    AppLogMgr::LogNative(platform::Format("resolve local version file failed: {0}", error.value_or("")));
    _checkLocalAssets = false;
    co_return;
  }

  // 4.
  const bool hashAll = checkPatchMD5Dict.empty();
  const AssetInfoMap toHash = hashAll ? AssetInfoMap() : GetAssetInfosForCheck(*infos, checkPatchMD5Dict);

  // 5.
  std::map<std::string, std::string> localFiles;
  for (const std::string& name : detail::StoreFiles())
    localFiles.emplace(name, StorePath(name));
  for (const char* kept : {BundleUtility::VersionFileName, BundleUtility::InitResVersion,
                           BundleUtility::TestMarkFile, BundleUtility::CheckPatchMD5FileName})
    localFiles.erase(kept);

  // 6.
  const float all = static_cast<float>(infos->size());
  int64_t done = 0;
  int64_t hashed = 0;
  for (const AssetInfo& info : *infos) {
    ++done;
    // 6.1
    if (info.LocationType == ABLocationType::Dynamic && ResMgr::IsUseDynamicRes) {
      RemoveLocalFile(localFiles, info);
      continue;
    }
    // 6.2 A bundle named by its MD5 is kept unhashed only when no update set out to download
    // it: one in the record may be the short file of a failed or killed download, which the
    // download list, seeing its file, does not fetch again.
    if (info.AssetBundleName == info.MD5 && !checkPatchMD5Dict.contains(info.MD5)) {
      RemoveLocalFile(localFiles, info);
      continue;
    }
    if (HasZipExtension(info.AssetBundleName)) continue;
    // 6.3
    const std::string path = StorePath(info.MD5);
    if (!platform::Files::Exists(path)) {
      if (!BundleUpdate::StreamingAssetMD5Infos.contains(info.MD5)) {
        Debugger::LogWarning("不匹配---------" + info.MD5 + "--" + info.AssetBundleName);
        errorAssetBundleInfos.Add(info);
      }
    } else if (!checkMD5) {
      RemoveLocalFile(localFiles, info);
    } else if (hashAll || toHash.contains(info.AssetBundleName)) {
      ++hashed;
      if (BundleUtility::GetMD5HashFromFile(path) != info.MD5) {
        Debugger::LogWarning("不匹配 " + path + "---------" + info.AssetBundleName);
        errorAssetBundleInfos.Add(info);
      } else {
        RemoveLocalFile(localFiles, info);
      }
      // At most six files hashed per frame, so that frames (and the progress) keep coming.
      if (hashed % 6 == 1) co_await platform::EndOfFrame();
    } else {
      RemoveLocalFile(localFiles, info);
    }
    if (progress) progress(static_cast<float>(done), all);
  }

  // 7.
  co_await platform::EndOfFrame();
  SDKMgr::Instance().SendSDKEventByAlways("ResCheckFinish");
  for (const auto& [name, path] : localFiles)
    detail::DeleteStoreFile(name, "not a sound bundle of the version list");
  _checkLocalAssets = errorAssetBundleInfos.empty();
}

// --- C. repair downloads ---

platform::Task AppUpdatePatchMgr::DownloadAssetBundleInfos(AssetInfoMap assetInfos) {
  // 1.
  patchesSize = 0;
  std::vector<AssetInfo> list;
  for (const AssetInfo& info : assetInfos) {
    patchesSize += std::max<int64_t>(info.Size, 0);
    list.push_back(info);
  }
  mDownLoadSize = 0;
  mPreSize = 0;
  mCurrentSize = 0;
  mIsDownloadingFile = true;
  // A bundle missing from a non-empty record would not be hashed after a kill during its
  // download: it goes into the record before its bytes are written.
  if (std::string err = list.empty() ? std::string() : RecordForCheckMD5(list); !err.empty()) {
    mError = err;
    CheckError();
    co_return;
  }

  // 2.
  platform::Ref<AppUpdatePatchMgr> self(this);
  // Runs before the awaited DownloadFile task ends, so mError is settled by the time CheckError is
  // asked below. Without a live manager the outcome is dropped.
  DezezOvuridIrived::OnDownloadFileFinished finished = [self](const std::string& fileName, int64_t size,
                                                              const std::optional<std::string>& error) {
    if (AppUpdatePatchMgr* mgr = self.get()) mgr->OnDownloadFileFinidhed(fileName, size, error);
  };
  std::unordered_set<std::string> fetched;
  for (const AssetInfo& info : list) {
    // Two names of one MD5 share the file: fetched once.
    if (!fetched.insert(info.MD5).second) continue;
    mMsg = Lang(LangStr::Downloading);
    mIsDownloading = true;
    // Create discards what stands under this name on the first attempt. The empty date is the
    // clock's epoch, so DownloadFile's own retries, which append, find the local file newer and
    // resume it.
    platform::Task download = BundleUpdate::DownloadFile(
        info.AssetBundleName, info.MD5, finished, "Resources/", platform::FileMode::Create, info.Size, {}, 0);
    co_await download;
    // The first failure ends the pass; CheckAndRepair's next check finds the bundles that were not
    // fetched.
    if (CheckError()) co_return;
    SDKMgr::Instance().SendSDKEventByAlways("VerUpdateFinish");
    if (mCallback) mCallback->OnProgress(AppProgress::VerUpdateFinish);
    mIsDownloading = false;
    mDownLoadSize += std::max<int64_t>(info.Size, 0);
  }
}

void AppUpdatePatchMgr::OnDownloadFileFinidhed(const std::string& fileName, int64_t fileSize,
                                               const std::optional<std::string>& error) {
  (void)fileName;
  (void)fileSize;
  // Success has to clear mError, or an earlier file's error would stop the loop after this one. An
  // empty text counts as success.
  if (error && !error->empty())
    mError = error;
  else
    mError.reset();
}

// --- D. full repair ---

void AppUpdatePatchMgr::RepairLocalRes() {
  // Unlike the check, this spares no listed file by name or by hash, and it downloads nothing
  // before quitting.
  for (const std::string& name : detail::StoreFiles())
    detail::DeleteStoreFile(name, "full repair");
  if (AppMgr* mgr = AppMgr::Instance().get()) mgr->LaunchGameType = LaunchType::Normal;
  UpdateUIStyle = UpdateInfoUIStyle::Repair;
  Quit();
}

// --- E. ---

platform::Task AppUpdatePatchMgr::DoRepairRes() {
  platform::Task check = CheckAndRepair();
  co_await check;
  co_await platform::WaitSeconds(1);
  // Marks the end of the pass, not its success: CheckAndRepair also returns normally after giving
  // up, and _checkLocalAssets tells the two apart.
  AppEventMgr::Instance().TriggerEvent(AppEventType::RepairLocalResDone);
}

}  // namespace AppEntry
