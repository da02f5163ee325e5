// The patch update (entry, built-in list, the update's steps C1 to C16, the download list, the
// download record, completion, the per-frame progress and the speed timer). The check and repair
// of the local store is in AppUpdatePatchMgrRepair.cpp.
#include "hotupdate/AppUpdatePatchMgr.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "analytics/SDKMgr.h"
#include "bundles/ResMgr.h"
#include "core/AppBuildFlag.h"
#include "core/AppDataMgr.h"
#include "core/AppEventMgr.h"
#include "core/AppLogMgr.h"
#include "core/AppMgr.h"
#include "core/AppProgress.h"
#include "core/AppUtil.h"
#include "core/Debugger.h"
#include "core/InitLang.h"
#include "core/LangStr.h"
#include "hotupdate/BundleUpdate.h"
#include "hotupdate/BundleUtility.h"
#include "hotupdate/DownloadCertificateHandler.h"
#include "hotupdate/LocalPatchStore.h"
#include "hotupdate/VersionUtils.h"
#include "platform/DateTime.h"
#include "platform/FileUrl.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/TestReset.h"
#include "platform/WebRequest.h"

namespace AppEntry {
namespace {

using detail::HideWaiting;
using detail::Quit;
using detail::ShowWaiting;
using detail::StorePath;
using DezezOvuridIrived::ABLocationType;
using DezezOvuridIrived::AssetInfo;
using DezezOvuridIrived::AssetInfoMap;
using DezezOvuridIrived::BundleUpdate;
using DezezOvuridIrived::BundleUtility;
using DezezOvuridIrived::ResMgr;

// Nothing reads these two constants. They exist for their initialisers, which make the
// registration calls while static objects are set up, hence the maybe_unused marks.
[[maybe_unused]] const bool kRegistered = platform::ComponentRegistry::Register<AppUpdatePatchMgr>();
// RequestTimeOut is a mutable static that a test may shorten, so the reset puts the default back
// and one test's value does not leak into the next.
[[maybe_unused]] const bool kReset = platform::TestReset::Register(
    [] { AppUpdatePatchMgr::RequestTimeOut = AppDefine::RequestServerConfigTimeOut; });

// Sizes come from the version list: a negative one counts nothing.
int64_t SizeOf(const AssetInfo& info) {
  // A size of -5 counts as 0, so one bad entry cannot lower the total that the space check and the
  // progress ratio are built on.
  return std::max<int64_t>(info.Size, 0);
}

}  // namespace

// --- A. entry ---

void AppUpdatePatchMgr::CheckAndUpdate(bool forceSkipCheck) {
  AppUtil::DebugAppStartTime("CheckAndUpdate");
  // 1.
  if (!ResMgr::IS_AB_MODE) {
    // Outside bundle mode no list is read and no task is started: the owner hears of success
    // before this call returns.
    if (mCallback) mCallback->OnUpdateSuccess();
    return;
  }
  // 2.
  if (AppBuildFlag::Has("NoUpdatePatch") || forceSkipCheck) {
    // Skipping leaves out the server request and the store check, but it still runs as a task
    // because the built-in list is read asynchronously.
    StartTask(Guarded(SkipCheckUpdate()));
    return;
  }
  // 3.
  StartTask(Guarded(CheckUpdate()));
}

// Fills BundleUpdate's built-in list even when nothing is compared with the server. A missing or
// unreadable list is only logged by ParseStreamingVersion, so success is reported in that case
// too.
platform::Task AppUpdatePatchMgr::SkipCheckUpdate() {
  platform::Task streaming = ParseStreamingVersion();
  co_await streaming;
  if (mCallback) mCallback->OnUpdateSuccess();
}

// The routine is taken by value, so it lives in this coroutine's frame for as long as it is
// awaited. The catch blocks only note the text; the failure path runs after them.
platform::Task AppUpdatePatchMgr::Guarded(platform::Task routine) {
  // Whatever fails inside, the run ends in a box with Retry: nothing escapes the task.
  std::string failure;
  try {
    co_await routine;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (!failure.empty()) {
    platform::Log::Error("CheckUpdate failed: " + failure);
    // The exception may have come between ShowWaiting and HideWaiting in CheckUpdate, which would
    // leave the waiting display up behind the failure box.
    HideWaiting();
    FailWithRetry(failure);
  }
}

// Shared end for failures that reach Guarded. Clearing mIsDownloading stops Update from writing
// progress text over the failure, and the owner is told before the box opens.
void AppUpdatePatchMgr::FailWithRetry(const std::string& error) {
  hasError = true;
  mError = error;
  mIsDownloading = false;
  if (mCallback) mCallback->OnUpdateFailed();
  // The box can stay open longer than this component lives. The Ref is resolved only when Retry is
  // pressed, and a component that is gone makes the button do nothing.
  platform::Ref<AppUpdatePatchMgr> self(this);
  auto retry = [self] {
    if (AppUpdatePatchMgr* mgr = self.get()) mgr->RestartUpdate();
  };
  if (AppMgr* mgr = AppMgr::Instance().get()) {
    mgr->ShowErrorConfirm(Lang(LangStr::UpdateFail), Lang(LangStr::UpdateFailedTips) + error, retry);
  } else {
    platform::Log::Error("AppUpdatePatchMgr: no AppMgr to show the failure box");
  }
}

// Starts over on the same component. The old tasks have to be stopped before the counters are
// reset and before CheckUpdate starts, since both runs share the store, the counters and
// BundleUpdate's state.
void AppUpdatePatchMgr::RestartUpdate() {
  // Downloads of the run that failed must not write into the store while the new run reads it.
  for (platform::TaskId id : downloadTasks_)
    StopTask(id);
  downloadTasks_.clear();
  BundleUpdate::Clear();
  // A stopped task may never reach its finished callback, so its slot is given back here.
  // Otherwise the new run would wait for slots that nobody frees.
  sametimeDownloadCount = 0;
  mIsDownloading = false;
  StartTask(Guarded(CheckUpdate()));
}

// --- B. built-in list ---

platform::Task AppUpdatePatchMgr::ParseStreamingVersion() {
  // 1.
  const std::string path =
      platform::App().streamingAssetsPath() + "/Patches/" + BundleUtility::VersionFileName;
  AppLogMgr::LogNative("[CheckUpdate]streamingVersionPath:" + path);
  auto request =
      std::make_shared<platform::WebRequest>(platform::FileUrl(path), platform::WebRequest::Method::Get);
  request->SetDownloadHandler(std::make_shared<platform::DownloadHandlerBuffer>());
  platform::AsyncOperationPtr sent = request->SendWebRequest();
  co_await platform::WaitFor(sent);
  // 2.
  if (request->result() != platform::WebRequest::Result::Success) {
    AppLogMgr::LogNative("[CheckUpdate]read file streamingVersionPath:" + path +
                         ", error:" + request->error());
    co_return;
  }
  // 3.
  std::shared_ptr<AssetInfoMap> infos;
  std::string versionID;
  std::optional<std::string> error;
  if (!detail::ReadUpdateVersionList(request->downloadHandler()->text(), infos, versionID, error)) {
    platform::Log::Error(platform::Format("[CheckUpdate]ResolveVersionData streamingVersionPath error:{0}",
                                          error.value_or("")));
    co_return;
  }
  // 4.
  BundleUpdate::ExistStreamingVersion = true;
  // The map is moved, not copied, so infos must not be read from here on; the loop below walks the
  // new owner instead.
  BundleUpdate::StreamingAssetInfos = std::move(*infos);
  BundleUpdate::StreamingVersionID = versionID;
  AppLogMgr::LogNative("[CheckUpdate]streamingVersionID:" + versionID);
  // emplace does not replace an existing key, so entries from an earlier run would survive a retry
  // without this clear. Within one list, the first entry with a given MD5 wins.
  BundleUpdate::StreamingAssetMD5Infos.clear();
  for (const AssetInfo& info : BundleUpdate::StreamingAssetInfos)
    BundleUpdate::StreamingAssetMD5Infos.emplace(info.MD5, info);
}

// --- C. the update ---

platform::Task AppUpdatePatchMgr::CheckUpdate() {
  // One run from start to end: read both local lists, settle the version the device holds, compare
  // it with the announced one, then fetch, download, store and check. Every early co_return has
  // already told the owner the outcome or shown a box. mError carries the failure text between the
  // helpers, and hasError carries the verdict.
  platform::PlayerPrefs& prefs = engine().prefs();
  DezezOvuridIrived::UpdateCallBackInterface* owner = mCallback;
  auto message = [owner](const char* key) {
    if (owner) owner->OnMessage(Lang(key), true);
  };
  auto progress = [owner](float value) {
    if (owner) owner->OnProgress(value);
  };
  auto failed = [owner] {
    if (owner) owner->OnUpdateFailed();
  };

  // 1.
  AppLogMgr::LogNative("CheckResVersion.");
  // Retry reuses this object, so the previous run's verdict and text must go. A leftover mError
  // would make the next CheckError report a failure that is over.
  hasError = false;
  mError.reset();
  // The old timer is stopped before it is replaced, so two ticks do not update the same counters.
  // The tick uses a plain this pointer, which is why Dispose stops the timer as well.
  if (mTimer) mTimer->Stop();
  mTimer = std::make_unique<platform::SystemTimer>();
  mTimer->Start(std::chrono::milliseconds(1000), [this] { OnSpeedTimerTick(); });
  _loadLocalVersion = true;
  mDownLoadSize = 0;
  const std::string& store = BundleUtility::LocalAssetBundlePath();
  if (std::string err = platform::Files::CreateDirectories(store); !err.empty())
    platform::Log::Error("cannot create the local bundle store " + store + ": " + err);

  // 2.
  const std::string localPath = StorePath(BundleUtility::VersionFileName);
  AppLogMgr::LogNative("[CheckUpdate]localPatchVersionPath:" + localPath);
  std::shared_ptr<AssetInfoMap> localInfos;
  std::string localVersionID;
  bool localPresent = false;
  if (platform::Files::Exists(localPath)) {
    std::string readError;
    std::optional<std::string> bytes = platform::Files::ReadAll(localPath, &readError);
    // Starts with the read error, because a failed read short-circuits the condition below and the
    // parser never gets to set its own text. The log line then names whichever step failed.
    std::optional<std::string> error = readError;
    if (bytes && detail::ReadUpdateVersionList(*bytes, localInfos, localVersionID, error)) {
      localPresent = true;
      AppLogMgr::LogNative("[CheckUpdate]localVersionID:" + localVersionID);
    } else {
      platform::Log::Error(platform::Format("[CheckUpdate]ResolveVersionData localPatchVersionPath error:{0}",
                                            error.value_or("")));
    }
  } else {
    AppLogMgr::LogNative("[CheckUpdate]LocalPatchVersion is not exist.");
  }

  // 3.
  InitCheckMD5Dict();

  // 4.
  platform::Task streaming = ParseStreamingVersion();
  co_await streaming;

  // 5. A local list that the package has caught up with goes, with its Normal bundles.
  if (localPresent && BundleUpdate::ExistStreamingVersion && !BundleUpdate::StreamingVersionID.empty() &&
      !localVersionID.empty() &&
      !DezezOvuridIrived::VersionUtils::IsNewVersion(localVersionID, BundleUpdate::StreamingVersionID)) {
    AppLogMgr::LogNative("[CheckUpdate]Streaming>=Local.Streaming:" + BundleUpdate::StreamingVersionID +
                         ", Local:" + localVersionID);
    // Clearing the ID is what makes step 6 pass over the local list and take the package's
    // version. Equal versions come here too, since the package then already offers the same
    // resources.
    localVersionID.clear();
    // The pointers refer to entries of localInfos, which stays alive and unchanged through the
    // loop. If two entries share an MD5, the first one decides the location type.
    std::unordered_map<std::string, const AssetInfo*> firstByMd5;
    for (const AssetInfo& info : *localInfos)
      firstByMd5.emplace(info.MD5, &info);
    bool hasVersionFile = false;
    for (const std::string& name : detail::StoreFiles()) {
      if (name == BundleUtility::TestMarkFile || name == BundleUtility::CheckPatchMD5FileName) continue;
      if (name == BundleUtility::VersionFileName) {
        hasVersionFile = true;
        continue;
      }
      // A stored bundle's file name is its MD5, so the name is the key. Files that the old list
      // does not name are left alone, and so are its Dynamic bundles.
      auto it = firstByMd5.find(name);
      if (it != firstByMd5.end() && it->second->LocationType != ABLocationType::Dynamic)
        detail::DeleteStoreFile(name, "the package holds it");
    }
    // The list goes last: a kill before it leaves the same decision for the next start.
    if (hasVersionFile) detail::DeleteStoreFile(BundleUtility::VersionFileName, "the package is as new");
  }

  // 6.
  std::string deviceVersion;
  // A list that step 5 retired fails this test through its emptied ID. An empty list is passed
  // over too, as it describes no bundles the device could hold.
  if (localPresent && !localVersionID.empty() && !localInfos->empty()) {
    deviceVersion = localVersionID;
    AppLogMgr::LogNative("[CheckUpdate]localDeviceVersionID = localVersionID:" + deviceVersion);
    _loadLocalVersion = true;
  } else if (BundleUpdate::ExistStreamingVersion && !BundleUpdate::StreamingVersionID.empty() &&
             !BundleUpdate::StreamingAssetInfos.empty()) {
    deviceVersion = BundleUpdate::StreamingVersionID;
    AppLogMgr::LogNative("[CheckUpdate]localDeviceVersionID = streamingVersionID:" + deviceVersion);
    _loadLocalVersion = false;
  } else {
    // With neither list usable the device counts as holding nothing, and any other announced
    // version leads on to the download.
    deviceVersion = "0.0.0.0";
  }
  BundleUpdate::localResVer(deviceVersion);
  AppLogMgr::LogNative("[CheckUpdate]localDeviceVersionID:" + deviceVersion);
  AppEventMgr::Instance().TriggerEvent(AppEventType::UpdateLocalResVer);

  // 7.
  const bool streamingChanged =
      BundleUpdate::ExistStreamingVersion &&
      BundleUpdate::StreamingVersionID != prefs.GetString(AppDefine::RecordStreamingVersionID, "");
  const std::string serverResVer = BundleUpdate::serverResVer.value_or("");
  platform::Log::Info(
      platform::Format("check res version.localResVer:{0}, serverResVer:{1}, isStreamingVersionChange:{2}",
                       deviceVersion, serverResVer, streamingChanged));
  SDKMgr::Instance().SendSDKEventByAlways("ResCheckVer");
  progress(AppProgress::ResCheckVer);

  // 8.
  if (!streamingChanged && deviceVersion == serverResVer) {
    // The flag is still 1 when an earlier run accepted a list but did not get through its check.
    // Equal versions alone do not prove the bundles are intact, so the check runs again before
    // success is reported.
    if (prefs.GetInt(AppDefine::RecordCheckMD5Result, 0) == 1) {
      message(LangStr::CheckRes);
      platform::Task check = CheckAndRepair();
      co_await check;
      if (hasError) {
        failed();
        co_return;
      }
    }
    Succeed();
    co_return;
  }

  // 9.
  message(LangStr::GetRemoteConfig);
  // The announced version is part of the file name, and the tick count makes each address
  // different, so a cache keyed by the full address does not answer with an older list.
  const std::string url = platform::Format("{0}Resources/{1}?t={2}", BundleUpdate::BaseDownloadingURL,
                                           std::string(BundleUtility::VersionFileName) + "_" + serverResVer,
                                           platform::DateTime::LocalNowTicks());
  AppLogMgr::LogNative("StartReqVersion.url:" + url);
  // Without a usable bundle base (none set, or set to something else) nothing is asked.
  std::string requestError;
  // The request stays null when the address is refused. requestError covers both that case and a
  // failed transfer, so an empty text in step 10 means that the request exists and succeeded.
  std::shared_ptr<platform::WebRequest> request;
  if (!platform::IsAbsoluteHttpUrl(url, &requestError)) {
    requestError = "the version-list address " + requestError;
  } else {
    // The list ends at the time-out on the wall clock, whatever trickles in, and is bounded.
    auto buffer = std::make_shared<platform::DownloadHandlerBuffer>();
    buffer->maxBytes = AppDefine::VersionListMaxBytes;
    request = std::make_shared<platform::WebRequest>(url, platform::WebRequest::Method::Get);
    request->SetDownloadHandler(std::move(buffer));
    request->totalTimeout = RequestTimeOut;
    request->SetCertificateHandler(std::make_shared<DezezOvuridIrived::DownloadCertificateHandler>());
    ShowWaiting();
    platform::AsyncOperationPtr sent = request->SendWebRequest();
    co_await platform::WaitFor(sent);
    HideWaiting();
    if (request->result() != platform::WebRequest::Result::Success) requestError = request->error();
  }

  // 10.
  if (!requestError.empty()) {
    // Nothing in the store, the record or the check flag has been touched by the request, so Retry
    // decides from the same local state.
    message(LangStr::GetRemoteConfigFail);
    mError = requestError;
    hasError = true;
    failed();
    platform::Ref<AppUpdatePatchMgr> self(this);
    auto retry = [self] {
      if (AppUpdatePatchMgr* mgr = self.get()) mgr->RestartUpdate();
    };
    if (AppMgr* mgr = AppMgr::Instance().get())
      mgr->ShowErrorConfirm(Lang(LangStr::NetError), Lang(LangStr::ReqRemoteVersionFail), retry);
    AppLogMgr::LogNative("req version error, url:" + url + ",error:" + requestError);
    co_return;
  }

  // 11.
  const std::string listBytes(request->downloadHandler()->text());
  request.reset();
  std::shared_ptr<AssetInfoMap> serverInfos;
  std::string serverVersionID;
  std::optional<std::string> readError;
  const bool listRead = detail::ReadUpdateVersionList(listBytes, serverInfos, serverVersionID, readError);
  // Assigned on success as well. CheckError takes both an absent and an empty text as no error, so
  // a good parse does not trip it.
  mError = readError;
  if (!listRead) {
    message(LangStr::AnylaseRemoteConfig);
    hasError = true;
    if (owner) owner->OnPopUpMessageBox("", Lang(LangStr::AnylaseConfigFail), Lang(LangStr::Ok), Quit);
    failed();
    AppLogMgr::LogNative("parse remote version fail." + mError.value_or(""));
    co_return;
  }

  // 12. The record first: every bundle about to be written is hashed by the check, whenever
  // it runs; and from here until the check passed, the next start checks.
  AppDataMgr::Instance().NewServerBundleInfos = serverInfos;
  // Computed once and used for the record, the size total and the download loop, so every bundle
  // that is downloaded is also in the record.
  const std::vector<AssetInfo> addFiles = GetAddFilesForDown(*serverInfos);
  if (std::string err = RecordForCheckMD5(addFiles); !err.empty()) {
    mError = err;
    CheckError();
    co_return;
  }
  // Raised after the record is on disk and before the first bundle is written. If the record
  // cannot be written, the run ends above without having downloaded anything.
  prefs.SetInt(AppDefine::RecordCheckMD5Result, 1);
  patchesSize = 0;
  for (const AssetInfo& info : addFiles)
    patchesSize += SizeOf(info);
  platform::Log::Info(
      platform::Format("to download files, patchesCount:{0}, patchesSize:{1}", addFiles.size(), patchesSize));
  SDKMgr::Instance().SendSDKEventByIsNew("CHECK_UPDATE_END");

  if (addFiles.empty()) {
    // 13.
    platform::Log::Info("res version is different. but no patch need to download.");
    // The versions differ, yet each bundle is in the store, in the package, passed over as
    // dynamic, or the list is empty. Only the list itself has to be replaced.
    if (!WriteLocalVersion(listBytes)) {
      CheckError();
      co_return;
    }
    BundleUpdate::localResVer(serverResVer);
  } else {
    // 14.1
    SDKMgr::Instance().SendSDKEventByIsNew("RES_UPDATE_BEGIN");
    SDKMgr::Instance().SendSDKEventByAlways("ResUpdate");
    // Both marks are cleared for each download phase, so that Update can send the 30 and 60 per
    // cent events again after a retry.
    isUpdate30 = isUpdate60 = false;
    AppMgr* app = AppMgr::Instance().get();
    const bool verify = app && app->IsVerifyServer;
    if (owner) {
      if (verify)
        owner->OnMessage(Lang(LangStr::CheckRes), true);
      else
        owner->OnMessage(platform::Format("{0}:{1}", Lang(LangStr::UpdateFileSize),
                                          BundleUpdate::GetSizeString(patchesSize)),
                         true);
    }

    // 14.2
    const int64_t need = GetMSize(patchesSize);
    // Both sides are whole megabytes rounded down, so equality must fail. For 10.5 MB of patches
    // need is 10: 10 free is refused, while 11 free is enough. An unknown amount of free space
    // does not stop the update.
    if (std::optional<int64_t> free = CheckAvailableSpace(); free && *free <= need) {
      if (owner)
        owner->OnPopUpMessageBox(Lang(LangStr::NoEnoughSpace), Lang(LangStr::ClearSpaceAndRestart),
                                 Lang(LangStr::Ok), Quit);
      failed();
      AppLogMgr::LogNative("disk is full.");
      co_return;
    }

    // 14.3 In 64 bits: a setting of 2048 MiB or more does not wrap.
    const int64_t confirmBytes = static_cast<int64_t>(app ? app->ConfirmDownloadSize : 5) * BundleUpdate::MB;
    const bool updateVersion = app && app->LaunchGameType == LaunchType::UpdateVersion;
    // The question is asked only above the limit; a total exactly equal to it downloads without
    // asking. The UpdateVersion launch type and a verify server skip the question at any size.
    if (!updateVersion && patchesSize > confirmBytes && !verify) {
      // The flag is shared between this coroutine and the button's lambda, so it stays valid for
      // whichever of the two is released last.
      auto confirmed = std::make_shared<bool>(false);
      const bool carrier = platform::App().internetReachability() ==
                           platform::NetworkReachability::ReachableViaCarrierDataNetwork;
      const std::string text =
          platform::Format(Lang(LangStr::NetWarning), BundleUpdate::GetSizeString(patchesSize),
                           Lang(carrier ? LangStr::Net4G : LangStr::NetWifi));
      if (owner)
        owner->OnPopUpMessageBoxTwo(
            Lang(LangStr::NetTypeTip), text, Lang(LangStr::Ok),
            UpdateUIStyle == UpdateInfoUIStyle::Repair ? std::string() : Lang(LangStr::Cancel),
            [confirmed] { *confirmed = true; }, Quit);
      // Polled once a frame, which keeps the coroutine suspended while the box is open. Cancel
      // does not set the flag, it quits the application.
      while (!*confirmed)
        co_await platform::NextFrame();
    }

    // 14.4
    AppEventMgr::Instance().TriggerEvent(AppEventType::StartUpdatePatch);
    // The counters return to zero before mIsDownloading goes up, because Update starts to compute
    // progress from them on the next frame.
    mDownLoadSize = 0;
    mPreSize = 0;
    mCurrentSize = 0;
    mIsDownloadingFile = mIsDownloading = true;

    // 14.5
    platform::Ref<AppUpdatePatchMgr> self(this);
    DezezOvuridIrived::OnDownloadFileFinished finished = [self](const std::string& fileName, int64_t size,
                                                                const std::optional<std::string>& error) {
      if (AppUpdatePatchMgr* mgr = self.get()) mgr->OnDownloadFileFinidhedUpdate(fileName, size, error);
    };
    downloadTasks_.clear();
    if (CheckError()) co_return;
    for (size_t i = 0; i < addFiles.size(); ++i) {
      // Waits while five downloads are running. The count falls in OnDownloadFileFinidhedUpdate,
      // for failed downloads as well as finished ones, so a failure also frees its slot.
      while (sametimeDownloadCount > sametimeDownloadMax - 1)
        co_await platform::EndOfFrame();
      const AssetInfo& info = addFiles[i];
      mMsg = Lang(LangStr::Downloading);
      // Counted before the task starts, since a download could finish inside StartTask. Its
      // callback would then lower 0 to 0, the later increment would leave 1, and the wait in 14.6
      // would not end.
      ++sametimeDownloadCount;
      platform::TaskId id =
          StartTask(BundleUpdate::DownloadFile(info.AssetBundleName, info.MD5, finished, "Resources/",
                                               platform::FileMode::Create, info.Size, {}, 0));
      if (id != 0) downloadTasks_.push_back(id);
      // An error stops further bundles from being queued. After the last bundle the test is left
      // to the one behind the wait, which also sees errors from downloads still running at this
      // point.
      if (i + 1 < addFiles.size() && CheckError()) co_return;
    }

    // 14.6
    while (sametimeDownloadCount >= 1)
      co_await platform::EndOfFrame();
    downloadTasks_.clear();
    if (CheckError()) co_return;
    _loadLocalVersion = true;
    // Switched off before the finish value is reported, so that Update does not put the download
    // ratio back in its place.
    mIsDownloading = false;
    SDKMgr::Instance().SendSDKEventByAlways("VerUpdateFinish");
    progress(AppProgress::VerUpdateFinish);
    co_await platform::EndOfFrame();

    // 14.7
    if (!WriteLocalVersion(listBytes)) {
      CheckError();
      co_return;
    }
    // Set only once the list is on disk, so the version in memory does not run ahead of the stored
    // one. After a kill before that point, the old list is compared again and bundles already in
    // the store are not fetched twice.
    BundleUpdate::localResVer(serverVersionID);
  }

  // 15.
  SDKMgr::Instance().SendSDKEventByIsNew("RES_UPDATE_END");
  // The preference marks the first completed update on this device, so ExtraDownloadCompletion is
  // triggered once and not after later updates.
  if (prefs.GetString(FirstDownloadRes, "").empty()) {
    prefs.SetString(FirstDownloadRes, "1");
    AppEventMgr::Instance().TriggerEvent(AppEventType::ExtraDownloadCompletion);
  }
  AppEventMgr::Instance().TriggerEvent(AppEventType::UpdateLocalResVer);
  message(LangStr::CheckRes);
  platform::Task check = CheckAndRepair();
  co_await check;
  if (hasError) {
    // Leaves the flag at 1 whatever the check did with it, so the next start that finds equal
    // versions still goes through the check in step 8.
    prefs.SetInt(AppDefine::RecordCheckMD5Result, 1);
    failed();
    co_return;
  }
  // Recorded only after the check has passed. Until then streamingChanged stays true for a new
  // package, and the shortcut in step 8 is not taken.
  if (BundleUpdate::ExistStreamingVersion)
    prefs.SetString(AppDefine::RecordStreamingVersionID, BundleUpdate::StreamingVersionID);
  if (BundleUpdate::localResVer().value_or("") != serverResVer) {
    AppLogMgr::LogNative("Reduce ResVersion, LocalResVer(" + BundleUpdate::localResVer().value_or("") +
                         ") is not equal to ServerResVer(" + serverResVer + ").");
    if (!WriteLocalVersion(listBytes)) {
      CheckError();
      co_return;
    }
    BundleUpdate::localResVer(serverResVer);
    AppEventMgr::Instance().TriggerEvent(AppEventType::UpdateLocalResVer);
  }

  // 16.
  Succeed();
}

void AppUpdatePatchMgr::Succeed() {
  // The flag goes down before the record is deleted. A flag of 0 with a leftover record costs
  // little, whereas a flag of 1 without a record would make the next check hash every bundle.
  engine().prefs().SetInt(AppDefine::RecordCheckMD5Result, 0);
  ClearCheckMD5Record();
  SDKMgr::Instance().SendSDKEventByAlways("VerUpdateFinish");
  if (mCallback) {
    mCallback->OnProgress(AppProgress::VerUpdateFinish);
    mCallback->OnMessage(Lang(LangStr::Complete), true);
    mCallback->OnUpdateSuccess();
  }
}

// Leaves its failure text in mError and shows nothing itself, so callers follow a false result
// with CheckError to raise the box. The atomic write means a failure does not leave half a list
// behind.
bool AppUpdatePatchMgr::WriteLocalVersion(const std::string& bytes) {
  const std::string path = StorePath(BundleUtility::VersionFileName);
  if (std::string err = platform::Files::WriteAtomic(path, bytes); !err.empty()) {
    mError = "cannot write the local version list " + path + ": " + err;
    platform::Log::Error(*mError);
    return false;
  }
  return true;
}

// --- D. bundles to download ---

std::vector<AssetInfo> AppUpdatePatchMgr::GetAddFilesForDown(const AssetInfoMap& newServerBundleInfos) const {
  // 1. The store's files by name without extension; the version lists' names are left out.
  const std::vector<std::string> names = detail::StoreFiles();
  std::unordered_set<std::string> localFiles;
  localFiles.reserve(names.size());
  for (const std::string& name : names) {
    const size_t dot = name.rfind('.');
    // Cuts at the last dot: "ab12.x" gives "ab12" and "a.b.c" gives "a.b". A name without a dot,
    // or with its only dot in front, is kept whole.
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    if (stem.find("version") != std::string::npos) continue;
    localFiles.insert(std::move(stem));
  }
  // 2. and 3.
  std::vector<AssetInfo> addFiles;
  // Views of the MD5s of `newServerBundleInfos`, which outlives this call.
  std::unordered_set<std::string_view> taken;
  taken.reserve(newServerBundleInfos.size());
  addFiles.reserve(newServerBundleInfos.size());
  for (const AssetInfo& info : newServerBundleInfos) {
    if (info.LocationType == ABLocationType::Dynamic && ResMgr::IsUseDynamicRes) continue;
    if (localFiles.contains(info.MD5)) continue;
    auto builtIn = BundleUpdate::StreamingAssetMD5Infos.find(info.MD5);
    // The package's copy is enough unless it is missing, or it is Dynamic there while the server
    // lists it as something else. An MD5 that is Dynamic on both sides is therefore not
    // downloaded.
    const bool download = builtIn == BundleUpdate::StreamingAssetMD5Infos.end() ||
                          (builtIn->second.LocationType == ABLocationType::Dynamic &&
                           info.LocationType != ABLocationType::Dynamic);
    if (!download) continue;
    // Two names of one MD5 are one file: one download, never two writers of one file.
    if (!taken.insert(info.MD5).second) {
      AppLogMgr::LogNative("[CheckUpdate]" + info.AssetBundleName + " shares its file " + info.MD5 +
                           " with an earlier entry: downloaded once");
      continue;
    }
    addFiles.push_back(info);
  }
  return addFiles;
}

// --- E. the download record ---

void AppUpdatePatchMgr::InitCheckMD5Dict() {
  const std::string path = StorePath(BundleUtility::CheckPatchMD5FileName);
  // Without a file the map is left as it is, so MD5s gathered by an earlier run in this process
  // still count.
  if (!platform::Files::Exists(path)) return;
  std::string error;
  std::optional<std::string> text = platform::Files::ReadAll(path, &error);
  std::optional<platform::Json> json = text ? platform::ParseJson(*text) : std::nullopt;
  // Cleared before the result is judged, so an unreadable record leaves an empty map and not the
  // entries of an earlier run.
  checkPatchMD5Dict.clear();
  if (!json || !json->is_object()) {
    // An empty record hashes every bundle: the safe reading of one that cannot be read.
    platform::Log::Error("the download record " + path + " cannot be read (" +
                         (text ? "no JSON object" : error) + "); every bundle will be checked");
    return;
  }
  // Keys we wrote come sorted: with the hint each one is placed in constant time.
  for (auto it = json->begin(); it != json->end(); ++it)
    checkPatchMD5Dict.insert_or_assign(checkPatchMD5Dict.end(), it.key(), true);
}

std::string AppUpdatePatchMgr::RecordForCheckMD5(const std::vector<AssetInfo>& addFiles) {
  // The new MD5s sorted and merged in: each goes in at the end of the merged map (a hint, not a
  // search from the root, which for a large record misses the cache at every level).
  std::vector<std::string_view> added;
  added.reserve(addFiles.size());
  for (const AssetInfo& info : addFiles)
    added.push_back(info.MD5);
  // Sorting lets one pass merge both sequences. With "a" and "c" recorded and "c" and "b" added,
  // "a" is moved, "b" is inserted, "c" is found already present, and the tail loop moves it: a, b,
  // c.
  std::sort(added.begin(), added.end());
  std::map<std::string, bool> merged;
  auto kept = checkPatchMD5Dict.begin();
  for (std::string_view md5 : added) {
    // The iterator is advanced before its node is taken out, because extract invalidates only the
    // iterator to that node. Moving nodes also spares a copy of each key.
    while (kept != checkPatchMD5Dict.end() && kept->first < md5)
      merged.insert(merged.end(), checkPatchMD5Dict.extract(kept++));
    // The recorded node is left in place for a later round, so a second copy of the same MD5 in
    // the additions is caught by this test as well.
    if (kept != checkPatchMD5Dict.end() && kept->first == md5) continue;
    if (merged.empty() || merged.rbegin()->first != md5) merged.emplace_hint(merged.end(), md5, true);
  }
  while (kept != checkPatchMD5Dict.end())
    merged.insert(merged.end(), checkPatchMD5Dict.extract(kept++));
  // By now every node has been moved out of the old map, so the swap leaves merged empty.
  checkPatchMD5Dict.swap(merged);
  // Appended in the map's order: a record of a million entries is written in linear time.
  platform::Json record = platform::Json::object();
  for (const auto& [md5, value] : checkPatchMD5Dict)
    platform::AppendNewKey(record, md5, value);
  const std::string path = StorePath(BundleUtility::CheckPatchMD5FileName);
  // The text goes back to the caller, which ends the run before any download. The map in memory
  // already has the new MD5s at that point.
  if (std::string err = platform::Files::WriteAtomic(path, record.dump()); !err.empty()) {
    const std::string error = "cannot write the download record " + path + ": " + err;
    platform::Log::Error(error);
    return error;
  }
  return "";
}

void AppUpdatePatchMgr::ClearCheckMD5Record() {
  const std::string path = StorePath(BundleUtility::CheckPatchMD5FileName);
  // Only the file goes. The map in memory keeps its entries, so a later run in the same process
  // still has them.
  if (platform::Files::Exists(path))
    detail::DeleteStoreFile(BundleUtility::CheckPatchMD5FileName, "update done");
}

// --- F. completion and errors ---

void AppUpdatePatchMgr::OnDownloadFileFinidhedUpdate(const std::string& fileName, int64_t fileSize,
                                                     const std::optional<std::string>& error) {
  (void)fileName;
  // Only a success adds to the finished bytes. If several downloads fail, the last failure's text
  // is the one CheckError shows.
  if (!error || error->empty())
    mDownLoadSize += std::max<int64_t>(fileSize, 0);
  else
    mError = error;
  // Held at 0 because a callback arriving after RestartUpdate has reset the count would make it -1
  // and let a sixth download start.
  sametimeDownloadCount = std::max(sametimeDownloadCount - 1, 0);
  // No scripting runtime to collect here: the cool-down is kept so that a collector added later
  // runs at most once a second.
  const float now = static_cast<float>(engine().time().time);
  if (now - lastForceGCTime > static_cast<float>(forceGCCoolDown)) lastForceGCTime = now;
}

bool AppUpdatePatchMgr::CheckError() {
  // mError is not cleared here, so every later call reports the failure again until CheckUpdate
  // resets it at the start of a new run.
  if (!mError || mError->empty()) return false;
  hasError = true;
  // The progress text must not replace the failure text in the frames that follow.
  mIsDownloading = false;
  Debugger::LogWarning(*mError);
  if (mCallback) {
    mCallback->OnPopUpMessageBox(Lang(LangStr::UpdateFail), Lang(LangStr::UpdateFailedTips) + *mError,
                                 Lang(LangStr::Ok), Quit);
    mCallback->OnMessage(Lang(LangStr::UpdateFail) + *mError, true);
    mCallback->OnUpdateFailed();
  }
  return true;
}

std::optional<int64_t> AppUpdatePatchMgr::CheckAvailableSpace() const {
  std::string error;
  std::optional<uint64_t> bytes = platform::Files::FreeBytes(BundleUtility::LocalAssetBundlePath(), &error);
  if (!bytes) {
    platform::Log::Warning("the free space of " + BundleUtility::LocalAssetBundlePath() + " is unknown (" +
                           error + "); the update goes on");
    return std::nullopt;
  }
  // Divides in unsigned 64 bits before the cast and rounds down, so 10.9 MB free counts as 10, on
  // the cautious side for the comparison in step 14.2.
  return static_cast<int64_t>(*bytes / static_cast<uint64_t>(BundleUpdate::MB));
}

// --- G. per-frame progress ---

void AppUpdatePatchMgr::Update() {
  // Runs each frame, but the counters mean something only between steps 14.4 and 14.6 of
  // CheckUpdate. Outside that span the messages belong to the other steps.
  if (!mIsDownloading) return;
  // 1. A zero total or a count past it never shows as NaN, below 0 or above 100 %.
  const int64_t done = mDownLoadSize + BundleUpdate::GetDownloadFileSize();
  float a = patchesSize > 0 ? static_cast<float>(done) / static_cast<float>(patchesSize) : 0.0f;
  // Written as a negation because every comparison with NaN is false, so this one test catches NaN
  // as well as negative values.
  if (!(a >= 0.0f)) a = 0.0f;
  a = std::min(a, 1.0f);
  const float p = a * 100.0f;
  // 2.
  if (p >= 30 && p <= 60 && !isUpdate30) {
    // At most one of the two events goes out per frame. At exactly 60 the first event is sent now
    // and the second on the next frame; a jump from 20 to 70 sends only the second.
    SDKMgr::Instance().SendSDKEventByIsNew("RES_UPDATE_30");
    isUpdate30 = true;
  } else if (p >= 60 && !isUpdate60) {
    SDKMgr::Instance().SendSDKEventByIsNew("RES_UPDATE_60");
    isUpdate60 = true;
  }
  if (p >= 100) SDKMgr::Instance().SendSDKEventByAlways("ResUpdateFinish");
  // 3. and 4.
  if (mCallback) {
    // Maps the ratio onto the download's share of the whole start-up bar: 0.5 lands halfway
    // between ResUpdate and ResUpdateFinish.
    mCallback->OnProgress(AppProgress::ResUpdate +
                          (AppProgress::ResUpdateFinish - AppProgress::ResUpdate) * a);
    AppMgr* app = AppMgr::Instance().get();
    if (app && app->IsVerifyServer) {
      mCallback->OnMessage(Lang(LangStr::CheckRes), true);
    } else {
      // The difference can be negative when a tick falls between the resets in step 14.4, with
      // mPreSize already 0 or the old count still in place, so the display is held at 0.
      const int64_t speed = std::max<int64_t>(mDownloadSpeed.load(), 0);
      mCallback->OnMessage(
          platform::Format(mMsg, BundleUpdate::GetSizeString(done), BundleUpdate::GetSizeString(patchesSize),
                           BundleUpdate::GetSizeString(speed)),
          false);
    }
  }
  // 5.
  mCurrentSize = done;
}

// --- H. speed timer ---

void AppUpdatePatchMgr::OnSpeedTimerTick() {
  // Read once, so the speed and the next base come from the same sample. With 5,000,000 bytes at
  // the last tick and 6,500,000 now, the speed is 1,500,000 bytes a second.
  const int64_t current = mCurrentSize.load();
  mDownloadSpeed = current - mPreSize.load();
  mPreSize = current;
}

void AppUpdatePatchMgr::Dispose() {
  if (mTimer) {
    // The timer goes first, because its tick uses this object's counters and must not run once the
    // object is being torn down. Resetting the pointer makes a second Dispose skip this block.
    mTimer->Stop();
    mTimer.reset();
  }
  BundleUpdate::Clear();
  engine().Destroy(&gameObject());
}

void AppUpdatePatchMgr::OnDestroy() {
  // Covers an object destroyed from outside without a call to Dispose, so the timer thread does
  // not outlive the component.
  Dispose();
}

}  // namespace AppEntry
