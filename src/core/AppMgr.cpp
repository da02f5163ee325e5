#include "core/AppMgr.h"

#include "bundles/ResFunc.h"
#include "bundles/ResMgr.h"
#include "core/AppDefine.h"
#include "core/AppEventMgr.h"
#include "core/AppLogMgr.h"
#include "core/DllFuncCaller.h"
#include "core/InitLang.h"
#include "hotupdate/AppResMgr.h"
#include "platform/Ascii.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/ModuleRuntime.h"
#include "platform/PlayerPrefs.h"
#include "platform/ui/Toolkit.h"
#include "ui/AppUIMgr.h"

namespace AppEntry {
namespace {
[[maybe_unused]] const bool kRegistered = platform::ComponentRegistry::Register<AppMgr>();
}

void AppMgr::StartGameInit() {
  AppLogMgr::LogNative("StartGameInit");
  StartLoadGameInitRes();
}

void AppMgr::StartLoadGameInitRes() {
  // Raised before the task starts, so listeners hear of the loading before its first step runs.
  AppEventMgr::Instance().TriggerEvent(AppEventType::LoadGameInitResStart);
  StartTask(DoLoadGameInitRes());
}

platform::Task AppMgr::DoLoadGameInitRes() {
  using DezezOvuridIrived::ResFunc;
  // 1. The bundle manager: runtime table, manifest, resident bundles.
  if (DezezOvuridIrived::ResMgr* res = DezezOvuridIrived::ResMgr::Instance().get()) {
    // Without a bundle manager this step is skipped and the chain still goes on to the metadata
    // read.
    platform::Task init = res->InitMgr();
    co_await init;
    co_await platform::EndOfFrame();
  }
  // 2. The metadata bundle; the chain goes on in the completions.
  platform::Ref<AppMgr> self(this);
  // The callback holds a Ref instead of a bare pointer because the manager may be destroyed before
  // the read completes. In that case the chain ends quietly, with no error box.
  ResFunc::HotUpdateDllHandler onAot = [self](std::optional<ResFunc::HotUpdateDllDictionary> dlls) {
    if (AppMgr* mgr = self.get()) mgr->OnAotDllRead(std::move(dlls));
  };
  ResFunc::ReadHotUpdateDll(std::string(ResFunc::HotUpdateDllABFolder) + "/aotdll", onAot, false);
}

void AppMgr::OnAotDllRead(std::optional<nlohmann::ordered_map<std::string, std::string>> dlls) {
  using DezezOvuridIrived::ResFunc;
  // 3.
  if (!dlls) {
    FailGameInit("the metadata bundle could not be read");
    return;
  }
  // Metadata is registered before the main module is even read, so it is in place when that
  // module's code runs. A failed registration does not stop the chain here.
  LoadMetadataForAOTAssemblies(*dlls);
  AppLogMgr::LogNative("start load maindll ab");
  platform::Ref<AppMgr> self(this);
  ResFunc::HotUpdateDllHandler onMain = [self](std::optional<ResFunc::HotUpdateDllDictionary> main) {
    if (AppMgr* mgr = self.get()) mgr->OnMainDllRead(std::move(main));
  };
  ResFunc::ReadHotUpdateDll(std::string(ResFunc::HotUpdateDllABFolder) + "/maindll", onMain, false);
}

void AppMgr::OnMainDllRead(std::optional<nlohmann::ordered_map<std::string, std::string>> dlls) {
  // 4.
  if (!dlls) {
    FailGameInit("the main module's bundle could not be read");
    return;
  }
  AppLogMgr::LogNative("start Assembly.Load");
  const std::string key = platform::AsciiLower(MainModuleFileName);
  auto entry = dlls->find(key);
  if (entry == dlls->end()) {
    FailGameInit("the main module's bundle has no entry " + key);
    return;
  }
  std::string error;
  auto module = platform::LoadedModule::Load(
      {reinterpret_cast<const uint8_t*>(entry->second.data()), entry->second.size()}, &error);
  if (!module) {
    FailGameInit("the main module did not load: " + error);
    return;
  }
  AppLogMgr::LogNative("start DllFuncCaller.Init");
  DllFuncCaller::Init(module.get());
  AppLogMgr::LogNative("start EnterGame");
  EnterGame();
  AppLogMgr::LogNative("end EnterGame");
}

void AppMgr::LoadMetadataForAOTAssemblies(const nlohmann::ordered_map<std::string, std::string>& dllDict) {
  const platform::HomologousImageMode mode = platform::HomologousImageMode::SuperSet;
  // Entries are registered in the order the dictionary holds them, and a failed one does not keep
  // later ones from being tried.
  for (const auto& [name, bytes] : dllDict) {
    const platform::LoadImageErrorCode ret = platform::AotMetadata::LoadMetadataForAOTAssembly(
        {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, mode);
    platform::Log::Info(platform::Format("LoadMetadataForAOTAssembly:{0}. mode:{1} ret:{2}", name,
                                         platform::HomologousImageModeName(mode),
                                         platform::LoadImageErrorCodeName(ret)));
  }
}

void AppMgr::FailGameInit(const std::string& why) {
  AppLogMgr::LogError("Game init failed: " + why);
  InitLang& lang = InitLang::Instance();
  // Retry checks the local store again (the flag makes the update's check and repair run even
  // when no new version is due), then the chain runs anew from a fresh check.
  ShowErrorConfirm(lang.Lang("ResUpdateFail"), lang.Lang("UpdateError"), [] {
    platform::Prefs().SetInt(AppDefine::RecordCheckMD5Result, 1);
    // The update manager is looked up when Retry is pressed, not captured when the box opens,
    // since it may be gone by then. The flag is stored first so that the new check finds it.
    if (AppResMgr* res = AppResMgr::Instance().get()) res->StartCheckVersion();
  });
}

void AppMgr::EnterGame() {
  AppUIMgr::Instance().CloseAllUI({UIName::LoadingPanel});
  // A scene that cannot load would leave the loading view up for ever: the game init's box.
  platform::Ref<AppMgr> self(this);
  DezezOvuridIrived::LoadSceneCompleteHandler onLoaded = [self](DezezOvuridIrived::LoadState state) {
    if (state != DezezOvuridIrived::LoadState::Error) return;
    if (AppMgr* mgr = self.get()) mgr->FailGameInit("the scene start could not be loaded");
  };
  DezezOvuridIrived::ResFunc::ReadScene("start", nullptr, onLoaded, platform::LoadSceneMode::Single);
}

void AppMgr::ShowWaitingAni(float delayTime) {
  platform::ui::Timers& timers = platform::ui::Toolkit::Get().timers();
  // At most one timer is pending, and a new call restarts the wait: with a delay of 2, calls at 0
  // s and 1 s raise one event, at 3 s.
  if (_waitingTimerId != 0) timers.Remove(_waitingTimerId);
  platform::Ref<AppMgr> self(this);
  _waitingTimerId = timers.Add(delayTime, 1, [self] {
    AppMgr* mgr = self.get();
    if (!mgr) return;
    // Cleared before the event is raised: a listener that calls ShowWaitingAni stores a new id,
    // which clearing afterwards would lose.
    mgr->_waitingTimerId = 0;
    AppEventMgr::Instance().TriggerEvent(AppEventType::ShowNetworkWaitingAni);
  });
}

void AppMgr::HideWaitingAni() {
  if (_waitingTimerId != 0) {
    platform::ui::Toolkit::Get().timers().Remove(_waitingTimerId);
    _waitingTimerId = 0;
  }
  // Raised even when no timer was pending, because the timer may have fired already and the
  // animation may be showing.
  AppEventMgr::Instance().TriggerEvent(AppEventType::HideNetworkWaitingAni);
}

void AppMgr::ShowErrorConfirm(const std::string& title, const std::string& msg,
                              std::function<void()> callbackRetry) {
  InitLang& lang = InitLang::Instance();
  // Quits whether or not this manager is still alive when the box is answered.
  PopupAction quit = [] { platform::App().Quit(); };
  // The two actions follow the order of the button texts: Retry gets the caller's callback, Cancel
  // gets quit.
  AppUIMgr::Instance().ShowUI(UIName::MessageBoxPanel,
                              UIData{title, msg, lang.Lang("Retry"), lang.Lang("Cancel"),
                                     PopupAction(std::move(callbackRetry)), quit});
}

void AppMgr::QuitGame() {
  platform::App().Quit();
}

platform::TaskId AppMgr::StartTaskForOther(platform::Task routine) {
  return StartTask(std::move(routine));
}

void AppMgr::OnDestroy() {
  // The timer belongs to the UI toolkit and would outlive this component, so it is removed here.
  // No hide event is raised.
  if (_waitingTimerId != 0) platform::ui::Toolkit::Get().timers().Remove(_waitingTimerId);
  _waitingTimerId = 0;
}

}  // namespace AppEntry
