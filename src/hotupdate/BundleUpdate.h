#pragma once
// The transport under the start-up update and the static update state that the version check,
// the patch update, the check and repair, the bundle manager and the start panel share: the app
// and resource versions, the parsed built-in version list, the running bundle downloads.
//
//   BundleUpdate::Init(hotUpdateBase + "/patch/" + appTag + "/");
//   component->StartTask(BundleUpdate::DownloadFile(name, md5, onFinished, "Resources/",
//                                                   platform::FileMode::Create, size, {}, 0));
//   // onFinished(md5, size, error) comes exactly once, on the main thread.
//
// A download streams to the local store as the chunks arrive (no copy in memory) and resumes
// from the bytes on disk: a failed attempt is tried again at once, up to three times.
// Main thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/AppDefine.h"
#include "hotupdate/AssetInfoMap.h"
#include "hotupdate/PatchesInfo.h"
#include "platform/Task.h"
#include "platform/WebRequest.h"

namespace DezezOvuridIrived {

// The end of a download: the file name (the MD5), a size and the error (empty on success).
using OnDownloadFileFinished =
    std::function<void(const std::string& fileName, int64_t size, const std::optional<std::string>& error)>;
// The answer of GetRemoteFileInfo: the error is nullopt on success.
using OnGetRemoteFileInfo =
    std::function<void(const std::string& fileName, const std::optional<std::string>& error, int64_t fileSize,
                       std::chrono::system_clock::time_point lastModified)>;

class BundleUpdate {
 public:
  static constexpr int64_t MB = 1048576;
  static constexpr int64_t KB = 1024;
  static constexpr const char* webRequestTimeoutError = "Request timeout";
  static constexpr int timeoutRetryCountMax = 3;
  // Seconds without a byte before a bundle download attempt fails; tests of stalls shorten it.
  static inline int DownloadTimeOut = 60;
  // Seconds below the speed floor (AppDefine::BundleLowSpeedLimit) before an attempt fails;
  // tests of slow servers shorten it.
  static inline int DownloadLowSpeedTime = AppEntry::AppDefine::BundleLowSpeedTime;

  // --- state ---
  // The patch folder of this app version and platform: "<base>/patch/<tag>/<a.b.c>/Android/".
  static inline std::string BaseDownloadingURL;
  static const std::optional<std::string>& localAppVer() { return _localAppVer; }
  static void localAppVer(std::optional<std::string> v) { _localAppVer = std::move(v); }
  static const std::optional<std::string>& localVerCode() { return _localVerCode; }
  static void localVerCode(std::optional<std::string> v) { _localVerCode = std::move(v); }
  static const std::optional<std::string>& localResVer() { return _localResVer; }
  static void localResVer(std::optional<std::string> v) { _localResVer = std::move(v); }
  static inline std::optional<std::string> serverResVer;

  // A built-in version list was read.
  static inline bool ExistStreamingVersion = false;
  // The built-in list's version id (its first line).
  static inline std::string StreamingVersionID;
  // The built-in list's entries by bundle name, in list order.
  static inline AssetInfoMap StreamingAssetInfos;
  // The same entries by MD5; the first entry of each MD5.
  static inline std::unordered_map<std::string, AssetInfo> StreamingAssetMD5Infos;

  // The requests of the running downloads; a request is here exactly while it is being sent.
  // Each is owned by its DownloadFile task as well.
  static inline std::vector<std::shared_ptr<platform::WebRequest>> m_currentRequests;
  // Nothing sets it; GetDownloadSpeed reads it.
  static inline std::shared_ptr<platform::WebRequest> CurrentRequest;
  // For the game code; nothing in the launcher sets them.
  static inline std::shared_ptr<AssetInfoMap> LocalAssetInfos;
  static inline std::shared_ptr<AssetInfoMap> ServerAssetInfos;
  static inline std::shared_ptr<AssetInfoMap> DowloadAssetInfos;
  static inline std::string LocalExtensionVer = "0.0";
  static inline AssetInfoMap ExtensionAssetInfos;

  // --- addresses and versions ---
  // SetSourceAssetBundleURL, then the local store folder is created when missing.
  static void Init(const std::string& URL);
  // BaseDownloadingURL = BuildAssetBundleReqUrl(absolutePath, GetAppCompatibleVersion()); logged.
  // Throws std::invalid_argument when the app version has fewer than three parts.
  static void SetSourceAssetBundleURL(const std::string& absolutePath);
  // The first three "."-separated parts of localAppVer. Throws std::invalid_argument for fewer.
  static std::string GetAppCompatibleVersion();
  // absolutePath + resVersion + "/" + the platform name + "/".
  static std::string BuildAssetBundleReqUrl(const std::string& absolutePath, const std::string& resVersion);

  // --- downloads ---
  // Fetches BaseDownloadingURL + dir + fileName into the local store under `fileName`, which
  // must be an MD5 of 32 lower-case hex digits. Start it on a component; the callback comes
  // exactly once, then the task ends. `retryTimes`: attempts already made (callers pass 0).
  static platform::Task DownloadFile(std::string bundleName, std::string fileName,
                                     OnDownloadFileFinished onDownloadFileFinished, std::string dir,
                                     platform::FileMode fileMode, int64_t remoteFileSize,
                                     std::chrono::system_clock::time_point remoteLastModified,
                                     int retryTimes);
  // Asks the server for a file's size and last change with a HEAD request.
  static platform::Task GetRemoteFileInfo(std::string fileName, OnGetRemoteFileInfo onGetRemoteFileInfo);

  // --- progress and texts ---
  // Bytes received so far by the running requests (this attempt's own counts), never below 0.
  static int64_t GetDownloadFileSize();
  // The mean download progress of the running requests (0 to 1); 0 when there is none.
  static float GetDownloadPorgress();
  // The speed measured by CurrentRequest's handler, never below 0; 0 without a request.
  static int64_t GetDownloadSpeed();
  // "1.50KB", "512.00B", "1.00MB": the count as a 32-bit float with two decimals.
  static std::string GetSizeString(int64_t byteLength);

  // --- housekeeping ---
  // Aborts and drops every running request, drops the game code's maps and CurrentRequest.
  // The versions and the built-in list stay.
  static void Clear();

  // --- operations no launcher path calls ---
  static void GetDowloadInfo(const AssetInfoMap* assetBundleInfos, int& count, float& size);
  static void SetDownloadAssetBundleInfos();
  static void FilterDownloadAssetBundleInfos();
  static bool ResolvePatchesList(std::optional<std::string_view> bytes,
                                 std::vector<PatchesInfo>& patchesInfos, std::optional<std::string>& error);
  static bool ResolveVersionList(std::optional<std::string_view> bytes,
                                 std::vector<std::string>& versionInfos, std::optional<std::string>& error);

 private:
  static inline std::optional<std::string> _localAppVer;
  static inline std::optional<std::string> _localVerCode;
  static inline std::optional<std::string> _localResVer;
};

}  // namespace DezezOvuridIrived
