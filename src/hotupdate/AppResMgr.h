#pragma once
// The version check of the start-up update: finds which servers to use (cluster list, hot-update
// base, version rules) and whether this app version may run, reads the local resource version,
// then hands over to the patch update or asks the user (failure box with Retry, servers stopped,
// app too old). It also owns the configuration resource "appConfig" of the package, and is the
// owner through which the patch update reports (UpdateCallBackInterface).
//
//   AppResMgr::Instance()->StartCheckVersion();   // once, from the boot task
//
// The check is one frame-stepped task; each attempt runs the steps B1 to B10 and ends in exactly
// one of: the patch update started, a box shown. A failed request moves to the next address
// for the next attempt, which the user starts with Retry.
// Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/AppDefine.h"
#include "core/ComponentSingleton.h"
#include "hotupdate/UpdateCallBackInterface.h"
#include "platform/Json.h"
#include "platform/WebRequest.h"

namespace AppEntry {

class AppResMgr : public ComponentSingleton<AppResMgr>, public DezezOvuridIrived::UpdateCallBackInterface {
  ENGINE_COMPONENT("AppEntry.AppResMgr")
 public:
  enum class MatchType : int32_t { NotMatch = 0, SuperMatch = 1, MatchSuccess = 2 };
  enum class DeviceType : int32_t { Unknown = 0, Android = 1, Ios = 2, Pc = 3 };

  // Loads the address indexes from their preferences and starts the check task.
  void StartCheckVersion();

  // The parsed configuration resource, loaded on the first call and kept; nullptr when the
  // resource is missing or holds no JSON object (the next call then tries again).
  const platform::Json* GetAppConfigJson();
  // The cluster-list request address for one configured address.
  std::string AddClusterUrlParams(const std::string& originalUrl);
  int32_t GetDeviceType() const { return static_cast<int32_t>(DeviceType::Android); }
  // Makes a hot-update base current: the bundle base address and the version-rules address.
  void SetHotupUrl(const std::string& hotupUrl);
  // The local store holds the test mark with exactly the marker text.
  bool IsMarkTest();
  bool IsTestInternal() const { return _isTestOpen && !_testServerUrl.empty(); }
  // The store-link action of the app-too-old box.
  void ClickDownloadAppLink();
  bool IsAndroidAppInstalled(const std::string& appPackName);
  // A non-empty address opens; an empty one quits the app.
  void OpenUrl(const std::string& url);

  // --- UpdateCallBackInterface ---
  void OnUpdateFailed() override;
  void OnUpdateSuccess() override;
  void OnProgress(float progress) override;
  void OnMessage(const std::string& msg, bool log) override;
  void OnPopUpMessageBoxTwo(const std::string& title, const std::string& msg, const std::string& txtOk,
                            const std::string& txtCancle, DezezOvuridIrived::PopupDelegate okCallback,
                            DezezOvuridIrived::PopupDelegate cancleCallback) override;
  void OnPopUpMessageBox(const std::string& title, const std::string& msg, const std::string& txtOk,
                         DezezOvuridIrived::PopupDelegate okCallback) override;

  // Index into the configured cluster-list addresses; the network diagnosis probes the same one.
  int32_t ClusterListUrlIndex = 0;
  // Seconds in which a cluster-list, version-rules or test-information request ends, on the wall
  // clock: AppDefine::RequestServerConfigTimeOut, shortened by tests of slow servers.
  static inline int RequestTimeOut = AppDefine::RequestServerConfigTimeOut;

  // For tests: the state the last attempt left.
  MatchType matchType() const { return _matchType; }
  int32_t errorCode() const { return _errorCode; }
  int32_t hotUpUrlIndex() const { return _hotUpUrlIndex; }
  const std::string& jsonPath() const { return _jsonPath; }

 private:
  // The steps of one attempt, each a frame-stepped routine awaited by the one before.
  platform::Task DoCheckAppVersion();
  platform::Task CheckSteps();
  platform::Task GetTestInfo();
  platform::Task GetClusterInfo();
  platform::Task GetServerVersionInfo();
  platform::Task GetLocalResVersion();
  // D4: the first cluster of an answer.
  void UseCluster(const platform::Json& cluster);
  // F3: the walk over the version rules; F4: the matching item's optional keys.
  void MatchVersionRules(const platform::Json& rules);
  void ReadOptionalKeys(const platform::Json& item);
  // B10 for the failure box; also the end of an attempt that failed with an exception.
  void ShowFailureBox();
  void Retry();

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
