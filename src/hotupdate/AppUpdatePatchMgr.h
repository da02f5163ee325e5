#pragma once
// The patch update: the second half of the start-up update, created by the version check on the
// object "UpdateMgr" under "AppManager". It decides which resource version the device holds,
// fetches the server's version list when that differs from the announced one, downloads the
// missing bundles (up to five at once), stores the list, checks and repairs the local store, and
// reports to its owner (mCallback). It also offers the start panel the full repair.
//
//   auto* patch = ComponentSingleton<AppUpdatePatchMgr>::CreateInstance(false, root, "UpdateMgr");
//   patch->Init(owner);
//   patch->CheckAndUpdate(false);   // ends in owner->OnUpdateSuccess() or a box
//
// Durability across kills: the local version list and the download record are replaced
// atomically; "RecordCheckMD5Result" is 1 from the moment a new list is accepted until the check
// has passed, so a process killed anywhere in between checks the store at its next start. A
// download puts its bundles' MD5s in the download record before it starts, and the check hashes
// every bundle of the stored list whose MD5 the record names (every bundle of the list when the
// record is empty), passing over only dynamic bundles while dynamic resources are on and names
// ending in ".zip".
//
// Main thread only, except the speed timer's tick, which runs on the timer's thread and touches
// only the three atomic counters.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/AppDefine.h"
#include "core/ComponentSingleton.h"
#include "hotupdate/AssetInfoMap.h"
#include "hotupdate/UpdateCallBackInterface.h"
#include "platform/SystemTimer.h"

namespace AppEntry {

// How the download-size question looks: Repair makes it a one-button box.
enum class UpdateInfoUIStyle : int32_t { Normal = 0, Repair = 1 };

class AppUpdatePatchMgr : public ComponentSingleton<AppUpdatePatchMgr> {
  ENGINE_COMPONENT("AppEntry.AppUpdatePatchMgr")
 public:
  using AssetInfo = DezezOvuridIrived::AssetInfo;
  using AssetInfoMap = DezezOvuridIrived::AssetInfoMap;
  // Entries done and entries in all, as the check walks the list.
  using CheckProgress = std::function<void(float done, float all)>;

  // Preference keys of this component (RecordCheckMD5Result and RecordStreamingVersionID are
  // AppDefine's).
  static constexpr const char* FirstDownloadRes = "firstDownloadRes";
  static constexpr int sametimeDownloadMax = 5;
  static constexpr int forceGCCoolDown = 1;
  // Seconds without a byte before the version-list request fails: AppDefine's, shortened by
  // tests of stalled servers.
  static inline int RequestTimeOut = AppDefine::RequestServerConfigTimeOut;

  // --- entry (A) ---
  void Init(DezezOvuridIrived::UpdateCallBackInterface* callback) { mCallback = callback; }
  void CheckAndUpdate(bool forceSkipCheck);

  // --- bundles to download (D) ---
  // The server entries whose bundle neither the local store nor the package holds, in list
  // order, one entry per MD5.
  std::vector<AssetInfo> GetAddFilesForDown(const AssetInfoMap& newServerBundleInfos) const;

  // --- the download record (E) ---
  void InitCheckMD5Dict();
  // Adds the entries' MD5s and writes the whole record; the error text ("" on success).
  std::string RecordForCheckMD5(const std::vector<AssetInfo>& addFiles);
  void ClearCheckMD5Record();

  // --- completion and errors (F) ---
  // A recorded error becomes the failure box; true when there was one.
  bool CheckError();
  void OnDownloadFileFinidhedUpdate(const std::string& fileName, int64_t fileSize,
                                    const std::optional<std::string>& error);
  static int64_t GetMSize(int64_t size) { return size / 1048576; }
  // Free megabytes of the local store's file system; nullopt (logged) when the system cannot tell.
  std::optional<int64_t> CheckAvailableSpace() const;

  // The speed timer's tick (H), every second on the timer's thread: the growth of the byte count
  // that the frames sampled.
  void OnSpeedTimerTick();

  // --- check and repair ---
  // The check followed by up to three repair passes in all; the outcome is checkLocalAssets()
  // and hasError.
  platform::Task CheckAndRepair();
  platform::Task CheckLocalAssetBundles(bool checkMD5, CheckProgress progress);
  static AssetInfoMap GetAssetInfosForCheck(const AssetInfoMap& assetInfos,
                                            const std::map<std::string, bool>& checkMD5Dict);
  // Keeps the entry's file: drops its MD5 from the files to delete.
  static void RemoveLocalFile(std::map<std::string, std::string>& localFiles, const AssetInfo& assetInfo);
  platform::Task DownloadAssetBundleInfos(AssetInfoMap assetInfos);
  void OnDownloadFileFinidhed(const std::string& fileName, int64_t fileSize,
                              const std::optional<std::string>& error);
  // The start panel's full repair: empties the local store and quits.
  void RepairLocalRes();
  platform::Task DoRepairRes();

  // Closes the speed timer (waiting for a running tick) and drops the transport's requests.
  void Dispose();

  bool loadLocalVersion() const { return _loadLocalVersion; }
  bool checkLocalAssets() const { return _checkLocalAssets; }

  // --- state (the fields of the update) ---
  // The owner; the version check outlives this component (it is a sibling under "AppManager").
  DezezOvuridIrived::UpdateCallBackInterface* mCallback = nullptr;
  std::string mMsg;
  std::optional<std::string> mError;
  bool hasError = false;
  int64_t mDownLoadSize = 0;
  int64_t patchesSize = 0;
  bool mIsDownloading = false;
  bool mIsDownloadingFile = false;
  int32_t sametimeDownloadCount = 0;
  float lastForceGCTime = 0;
  // Written by the timer's tick, read by the frame: whole 64-bit values, no lock.
  std::atomic<int64_t> mDownloadSpeed{0};
  std::atomic<int64_t> mPreSize{0};
  std::atomic<int64_t> mCurrentSize{0};
  std::map<std::string, bool> checkPatchMD5Dict;
  UpdateInfoUIStyle UpdateUIStyle = UpdateInfoUIStyle::Normal;
  bool isUpdate30 = false;
  bool isUpdate60 = false;
  int32_t retryCnt = 0;
  AssetInfoMap errorAssetBundleInfos;

 protected:
  // The per-frame progress while bundles download (G).
  void Update() override;
  void OnDestroy() override;

 private:
  platform::Task CheckUpdate();
  platform::Task SkipCheckUpdate();
  platform::Task ParseStreamingVersion();
  // Runs a routine so that nothing escapes it: a failure takes the update's failure path.
  platform::Task Guarded(platform::Task routine);
  // A new run of CheckUpdate (the Retry of a failure box).
  void RestartUpdate();
  // C16: the run ends in success.
  void Succeed();
  // Replaces the local version list; a failure is recorded in mError.
  bool WriteLocalVersion(const std::string& bytes);
  // The failure box of a write or an unexpected error, with Retry.
  void FailWithRetry(const std::string& error);

  // The speed timer (owned); runs from the start of a run until Dispose.
  std::unique_ptr<platform::SystemTimer> mTimer;
  bool _loadLocalVersion = true;
  bool _checkLocalAssets = true;
  // The running download tasks of the update, stopped before a new run starts.
  std::vector<platform::TaskId> downloadTasks_;
};

}  // namespace AppEntry
