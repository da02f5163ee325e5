#pragma once
// The launcher's game-entry manager: it starts the game once the hot update succeeded, and
// offers the update the general failure box with Retry, the network waiting animation and
// quitting. Its public fields carry the servers' answers for the patch update and the game code.
//
//   AppMgr::Instance()->ShowWaitingAni(AppDefine::WaitingAniDelayTime);  // before a request
//   AppMgr::Instance()->HideWaitingAni();                                // when it answered
//
// Lives on the object "AppMgr" under "AppManager". Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/ComponentSingleton.h"
#include "core/LaunchType.h"

namespace AppEntry {

class AppMgr : public ComponentSingleton<AppMgr> {
  ENGINE_COMPONENT("AppEntry.AppMgr")
 public:
  std::string ChannelId;
  LaunchType LaunchGameType = LaunchType::Normal;
  std::string ExtensionServerVer = "0.0";
  int64_t ExtensionPatchSize = 0;
  std::string ExtensionPatchMD5;
  std::string ExtensionPatchPath;
  std::string MaintainURL;
  std::string TestEnable;
  int32_t ConfirmDownloadSize = 5;  // MiB
  std::string HotUpdateUrl;
  bool IsVerifyServer = false;

  // Entry from the finished hot update.
  void StartGameInit();
  void StartLoadGameInitRes();
  // Closes the start-up panels but the loading view and loads the scene "start" in single mode;
  // a scene that does not load ends in the game init's failure box.
  void EnterGame();
  // Registers each entry of the metadata dictionary with the module runtime (superset mode),
  // one log line each; a failed registration is only logged.
  static void LoadMetadataForAOTAssemblies(const nlohmann::ordered_map<std::string, std::string>& dllDict);
  // The main game-logic module's file name; its entry in the maindll bundle is the lower-cased name.
  static constexpr const char* MainModuleFileName = "GameLogic.so";
  // Raises ShowNetworkWaitingAni after `delayTime` seconds unless HideWaitingAni comes first.
  void ShowWaitingAni(float delayTime);
  // Drops the pending waiting timer and always raises HideNetworkWaitingAni.
  void HideWaitingAni();
  // The general failure box: Retry runs `callbackRetry`, Cancel quits the app (also once this
  // manager is gone).
  void ShowErrorConfirm(const std::string& title, const std::string& msg,
                        std::function<void()> callbackRetry);
  void QuitGame();
  // Runs a routine owned by this component, so that it lives as long as the manager.
  platform::TaskId StartTaskForOther(platform::Task routine);

 protected:
  void OnDestroy() override;

 private:
  // The game-init chain after a successful update: bundle manager init, then the module bundles
  // in their completions: metadata, main module, hook binding, EnterGame.
  platform::Task DoLoadGameInitRes();
  void OnAotDllRead(std::optional<nlohmann::ordered_map<std::string, std::string>> dlls);
  void OnMainDllRead(std::optional<nlohmann::ordered_map<std::string, std::string>> dlls);
  // A step of the chain or the load of "start" failed: the error box, whose Retry has the update
  // check and repair the local store again before the chain runs anew.
  void FailGameInit(const std::string& why);

  int _waitingTimerId = 0;  // pending timer of the UI toolkit's timers, 0: none
};

}  // namespace AppEntry
