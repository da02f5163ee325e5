#include "core/AppMgr.h"

#include "bundles/ResFunc.h"
#include "core/AppEventMgr.h"
#include "core/AppLogMgr.h"
#include "core/InitLang.h"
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
  AppEventMgr::Instance().TriggerEvent(AppEventType::LoadGameInitResStart);
  StartTask(DoLoadGameInitRes());
}

platform::Task AppMgr::DoLoadGameInitRes() {
  // Its last step calls EnterGame, which writes the chain's "start EnterGame" and "end EnterGame".
  AppLogMgr::LogNative("DoLoadGameInitRes: the game-init chain is not part of this build yet");
  co_return;
}

void AppMgr::EnterGame() {
  AppLogMgr::LogNative("start EnterGame");
  AppUIMgr::Instance().CloseAllUI({UIName::LoadingPanel});
  DezezOvuridIrived::ResFunc::ReadScene("start", nullptr, nullptr, platform::LoadSceneMode::Single);
  AppLogMgr::LogNative("end EnterGame");
}

void AppMgr::ShowWaitingAni(float delayTime) {
  platform::ui::Timers& timers = platform::ui::Toolkit::Get().timers();
  if (_waitingTimerId != 0) timers.Remove(_waitingTimerId);
  platform::Ref<AppMgr> self(this);
  _waitingTimerId = timers.Add(delayTime, 1, [self] {
    AppMgr* mgr = self.get();
    if (!mgr) return;
    mgr->_waitingTimerId = 0;
    AppEventMgr::Instance().TriggerEvent(AppEventType::ShowNetworkWaitingAni);
  });
}

void AppMgr::HideWaitingAni() {
  if (_waitingTimerId != 0) {
    platform::ui::Toolkit::Get().timers().Remove(_waitingTimerId);
    _waitingTimerId = 0;
  }
  AppEventMgr::Instance().TriggerEvent(AppEventType::HideNetworkWaitingAni);
}

void AppMgr::ShowErrorConfirm(const std::string& title, const std::string& msg,
                              std::function<void()> callbackRetry) {
  InitLang& lang = InitLang::Instance();
  // Quits whether or not this manager is still alive when the box is answered.
  PopupAction quit = [] { platform::App().Quit(); };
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
  if (_waitingTimerId != 0) platform::ui::Toolkit::Get().timers().Remove(_waitingTimerId);
  _waitingTimerId = 0;
}

}  // namespace AppEntry
