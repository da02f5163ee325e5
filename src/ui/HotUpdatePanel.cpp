/*
 * Drives the start-up screen: events from the bus become status text, progress, version lines and
 * button visibility, and clicks lead to the repair, the support conversation or another panel.
 * OnInit caches the widgets of the view, Show builds a second component on the top layer for
 * toasts, and OnDispose lets go of both. AddRegister has to come after OnInit, because it binds
 * clicks only to buttons already found. The panel object outlives its views, so handlers test the
 * cached pointers before use.
 */
#include "ui/HotUpdatePanel.h"

#include <charconv>
#include <cmath>
#include <exception>

#include "analytics/AppAIHelpMgr.h"
#include "analytics/SDKMgr.h"
#include "bundles/ResMgr.h"
#include "core/AppEventMgr.h"
#include "core/AppLogMgr.h"
#include "core/AppMgr.h"
#include "core/AppUtil.h"
#include "core/InitLang.h"
#include "core/LangStr.h"
#include "hotupdate/AppUpdatePatchMgr.h"
#include "hotupdate/BundleUpdate.h"
#include "platform/ui/Toolkit.h"
#include "ui/AppUIMgr.h"

namespace AppEntry {
namespace {

// Lets a handler switch a widget that the view does not have or that OnDispose has already reset.
template <class W>
void SetShown(const std::shared_ptr<W>& w, bool shown) {
  if (w) w->SetVisible(shown);
}

// The listeners, bound to the panel object (which lives for the run), so that RemoveRegister
// finds the same ones again.
template <class... Args, class M>
EventListener<Args...> Listener(HotUpdatePanel* panel, M method) {
  return EventListener<Args...>::Bind(panel, method);
}

}  // namespace

// Turns a fraction into a percentage held within 0 to 100: 0.5 gives 50 and 1.2 gives 100.
// Negative values and NaN give 0, positive infinity gives 100. NaN needs the isfinite test, since
// it passes every comparison as false.
double HotUpdatePanel::ProgressPercent(float progress) {
  double v = static_cast<double>(progress) * 100.0;
  if (!std::isfinite(v) || v < 0) return std::isinf(v) && v > 0 ? 100.0 : 0.0;
  return v > 100.0 ? 100.0 : v;
}

std::string HotUpdatePanel::FormatProgress(float progress) {
  // The value is at most 100, so the longest result is "100.00" and the buffer cannot run out; 0.5
  // becomes "50.00%".
  char buf[32];
  // to_chars never reads the locale, so the separator is always a point.
  auto res = std::to_chars(buf, buf + sizeof buf, ProgressPercent(progress), std::chars_format::fixed, 2);
  return std::string(buf, res.ptr) + "%";
}

void HotUpdatePanel::OnInit(const ViewPtr& component) {
  // Without a view nothing is cached, and the start event is not sent either.
  if (!component) return;
  _goComponent = component;
  _txtResVer = FindWidget<platform::ui::TextField>(component, "TxtResVer");
  _txtAppVer = FindWidget<platform::ui::TextField>(component, "TxtAppVer");
  _txtUncompress = FindWidget<platform::ui::TextField>(component, "TxtUncompress");
  _progressUpdate = FindWidget<platform::ui::ProgressBar>(component, "ProgressValue");
  _txtProgress = FindWidget<platform::ui::TextField>(component, "TxtProgress");
  _listButton = FindWidget<platform::ui::List>(component, "ListButton");
  if (_listButton) {
    // The buttons are looked up inside the list, not in the view, so a view without "ListButton"
    // has none of them.
    ViewPtr list = _listButton;
    _btnRepairRes = FindWidget<platform::ui::Button>(list, "BtnRepair");
    _btnService = FindWidget<platform::ui::Button>(list, "BtnService");
    _btnAccountSwitch = FindWidget<platform::ui::Button>(list, "BtnAccountSwitch");
    _btnNetwork = FindWidget<platform::ui::Button>(list, "BtnNetwork");
    if (_btnRepairRes) _btnRepairRes->SetTitle(Lang("Repair"));
    if (_btnService) {
      _btnService->SetTitle(Lang(LangStr::ContactCustomerService));
      // Stays hidden until OnGetClusterInfoFinish decides that it may be shown.
      _btnService->SetVisible(false);
    }
    SetShown(_btnAccountSwitch, false);
    if (_btnNetwork) _btnNetwork->SetText(Lang("NetworkName"));
  }
  _ctrlCheckVersion = FindController(component, "CtrlCheckVersion");
  _ctrlLogin = FindController(component, "cLogin");
  _imgLoading = FindWidget<platform::ui::Image>(component, "ImgLoading");
  _imgLogo = FindWidget<platform::ui::Loader>(component, "ImgLogo");
  if (_txtUncompress) _txtUncompress->SetText(Lang(LangStr::Initing));
  SDKMgr::Instance().SendSDKEventByAlways("AppStart");
  // Puts the bar at zero, shows it and writes "0.00%" before the first progress event comes.
  OnUpdateProgressValue(0);
}

void HotUpdatePanel::Show(const UIData& uiData) {
  (void)uiData;
  auto& tk = platform::ui::Toolkit::Get();
  // The toast part is a component of its own on the top layer, not a child of the view, which is
  // why OnDispose has to dispose it separately.
  _compTopPanel = std::dynamic_pointer_cast<platform::ui::Container>(
      tk.packages().CreateObject(PackageName, "StartTopPanel"));
  if (_compTopPanel) {
    if (const auto& top = AppUIMgr::Instance().GetLayerTop()) top->AddChild(_compTopPanel);
    _compTopPanel->MakeFullScreen();
    _comWidgetTips = FindWidget<platform::ui::Container>(_compTopPanel, "WidgetTips");
    if (_comWidgetTips) {
      _txtSystemMsg = FindWidget<platform::ui::TextField>(_comWidgetTips, "TexMsg");
      _transitionBam = _comWidgetTips->GetTransition("EffTip");
      // The toast still works without the effect, but then nothing hides it again; see
      // ShowSystemMsg.
      if (!_transitionBam) AppLogMgr::LogError("StartTopPanel/WidgetTips: no transition EffTip");
    }
  } else {
    AppLogMgr::LogErrorFormat("{0}: no component StartTopPanel", PackageName);
  }
  if (_ctrlCheckVersion) _ctrlCheckVersion->SetSelectedIndex(static_cast<int>(CtrlCheckVersionState::Init));
}

// Each bus listener added here needs its twin in RemoveRegister with the same event, argument
// types and method. One left out there would stay on the bus and be called after the view has
// closed.
void HotUpdatePanel::AddRegister() {
  auto& bus = AppEventMgr::Instance();
  bus.AddEvent(AppEventType::UpdateLocalResVer, Listener<>(this, &HotUpdatePanel::OnUpdateLocalResVer));
  bus.AddEvent(AppEventType::UpdateProgressTxt,
               Listener<std::string>(this, &HotUpdatePanel::OnUpdateProgressTxt));
  bus.AddEvent(AppEventType::UpdateProgressValue,
               Listener<float>(this, &HotUpdatePanel::OnUpdateProgressValue));
  bus.AddEvent(AppEventType::CompleteVerUpdate, Listener<>(this, &HotUpdatePanel::OnCompleteVerUpdate));
  bus.AddEvent(AppEventType::RepairLocalResDone, Listener<>(this, &HotUpdatePanel::OnRepairLocalResDone));
  bus.AddEvent(AppEventType::StartUpdatePatch, Listener<>(this, &HotUpdatePanel::OnStartUpdatePatch));
  bus.AddEvent(AppEventType::LoadGameInitResStart, Listener<>(this, &HotUpdatePanel::OnLoadGameInitResStart));
  bus.AddEvent(AppEventType::StartDownloadRes, Listener<>(this, &HotUpdatePanel::OnStartDownloadRes));
  bus.AddEvent(AppEventType::ShowNetworkWaitingAni,
               Listener<>(this, &HotUpdatePanel::OnShowNetworkWaitingAni));
  bus.AddEvent(AppEventType::HideNetworkWaitingAni,
               Listener<>(this, &HotUpdatePanel::OnHideNetworkWaitingAni));
  bus.AddEvent(AppEventType::GetClusterInfoFinish, Listener<>(this, &HotUpdatePanel::OnGetClusterInfoFinish));
  // SetClick replaces the previous listener, so registering again does not make one click run the
  // handler twice.
  if (_btnRepairRes) _btnRepairRes->SetClick([this] { OnClickRepairRes(); });
  if (_btnService) _btnService->SetClick([this] { OnClickService(); });
  if (_btnNetwork) _btnNetwork->SetClick([this] { OnClickNetwork(); });
}

void HotUpdatePanel::RemoveRegister() {
  auto& bus = AppEventMgr::Instance();
  bus.RemoveEvent(AppEventType::UpdateLocalResVer, Listener<>(this, &HotUpdatePanel::OnUpdateLocalResVer));
  bus.RemoveEvent(AppEventType::UpdateProgressTxt,
                  Listener<std::string>(this, &HotUpdatePanel::OnUpdateProgressTxt));
  bus.RemoveEvent(AppEventType::UpdateProgressValue,
                  Listener<float>(this, &HotUpdatePanel::OnUpdateProgressValue));
  bus.RemoveEvent(AppEventType::CompleteVerUpdate, Listener<>(this, &HotUpdatePanel::OnCompleteVerUpdate));
  bus.RemoveEvent(AppEventType::RepairLocalResDone, Listener<>(this, &HotUpdatePanel::OnRepairLocalResDone));
  bus.RemoveEvent(AppEventType::StartUpdatePatch, Listener<>(this, &HotUpdatePanel::OnStartUpdatePatch));
  bus.RemoveEvent(AppEventType::LoadGameInitResStart,
                  Listener<>(this, &HotUpdatePanel::OnLoadGameInitResStart));
  bus.RemoveEvent(AppEventType::StartDownloadRes, Listener<>(this, &HotUpdatePanel::OnStartDownloadRes));
  bus.RemoveEvent(AppEventType::ShowNetworkWaitingAni,
                  Listener<>(this, &HotUpdatePanel::OnShowNetworkWaitingAni));
  bus.RemoveEvent(AppEventType::HideNetworkWaitingAni,
                  Listener<>(this, &HotUpdatePanel::OnHideNetworkWaitingAni));
  bus.RemoveEvent(AppEventType::GetClusterInfoFinish,
                  Listener<>(this, &HotUpdatePanel::OnGetClusterInfoFinish));
  if (_btnRepairRes) _btnRepairRes->ClearClick();
}

void HotUpdatePanel::OnDispose() {
  // The view is disposed by the manager; the top part is ours. Disposing it stops "EffTip"
  // without its completion, so a running toast ends with the panel.
  if (_compTopPanel) _compTopPanel->Dispose();
  // From here on the cached pointers are empty, so a late call to a handler or to ShowSystemMsg
  // finds no widget to change.
  _compTopPanel.reset();
  _comWidgetTips.reset();
  _txtSystemMsg.reset();
  // The transition is owned by "WidgetTips", so this pointer must not outlast that container.
  _transitionBam = nullptr;
  _goComponent.reset();
  _txtResVer.reset();
  _txtAppVer.reset();
  _txtUncompress.reset();
  _progressUpdate.reset();
  _txtProgress.reset();
  _listButton.reset();
  _btnRepairRes.reset();
  _btnService.reset();
  _btnAccountSwitch.reset();
  _btnNetwork.reset();
  _ctrlCheckVersion = nullptr;
  _ctrlLogin = nullptr;
  _imgLoading.reset();
  _imgLogo.reset();
}

// `show` only turns the line on. With false the text changes and the visibility stays as it was,
// so OnCompleteVerUpdate empties the line without hiding it.
void HotUpdatePanel::SetStatusLine(const std::string& text, bool show) {
  if (!_txtUncompress) return;
  if (show) _txtUncompress->SetVisible(true);
  _txtUncompress->SetText(text);
}

// Here `show` works both ways, unlike in SetStatusLine. `percent` is on the 0 to 100 scale, and
// the text beside the bar is left to the caller, which writes it with FormatProgress.
void HotUpdatePanel::SetProgress(double percent, bool show) {
  if (_progressUpdate) {
    _progressUpdate->SetVisible(show);
    _progressUpdate->SetValue(percent);
  }
  if (_txtProgress) _txtProgress->SetVisible(show);
}

// --- event handlers ---

void HotUpdatePanel::OnUpdateLocalResVer() {
  // Reads as the label, the version and the code in brackets, such as "1.2.0(34)" after the label.
  // A value not known yet leaves its place empty, down to "()".
  if (_txtAppVer)
    _txtAppVer->SetText(Lang(LangStr::AppNum) + DezezOvuridIrived::BundleUpdate::localAppVer().value_or("") +
                        "(" + DezezOvuridIrived::BundleUpdate::localVerCode().value_or("") + ")");
  if (_txtResVer)
    _txtResVer->SetText(Lang(LangStr::ResNum) + DezezOvuridIrived::BundleUpdate::localResVer().value_or(""));
}

void HotUpdatePanel::OnUpdateProgressTxt(const std::string& progressData) {
  if (_txtUncompress) _txtUncompress->SetText(progressData);
}

// The event carries a fraction, not a percentage: 0.4567 sets the bar to 45.67 and the text to
// "45.67%". It also brings back a bar that OnCompleteVerUpdate had hidden.
void HotUpdatePanel::OnUpdateProgressValue(float progress) {
  SetProgress(ProgressPercent(progress), true);
  if (_txtProgress) _txtProgress->SetText(FormatProgress(progress));
}

void HotUpdatePanel::OnStartUpdatePatch() {
  if (_ctrlLogin) _ctrlLogin->SetSelectedIndex(static_cast<int>(CtrlLogin::StartPanel));
}

void HotUpdatePanel::OnRepairLocalResDone() {
  // Brings back the button that OnClickRepairRes hid when the repair was asked for.
  SetShown(_btnRepairRes, true);
  if (_ctrlCheckVersion)
    _ctrlCheckVersion->SetSelectedIndex(static_cast<int>(CtrlCheckVersionState::EnterGame));
}

void HotUpdatePanel::OnStartDownloadRes() {
  // Clears the old status text but makes its line visible, ready for the texts that
  // OnUpdateProgressTxt writes without touching visibility.
  SetStatusLine("", true);
  SetProgress(0, true);
  if (_txtProgress) _txtProgress->SetText(FormatProgress(0));
}

void HotUpdatePanel::OnCompleteVerUpdate() {
  // The update may have changed the local versions, so both lines are read again.
  OnUpdateLocalResVer();
  if (DezezOvuridIrived::ResMgr::IS_AB_MODE) SetShown(_btnRepairRes, true);
  SetStatusLine("", false);
  // Hands the bar its own value back, so hiding it does not move it.
  SetProgress(_progressUpdate ? _progressUpdate->value() : 0, false);
}

void HotUpdatePanel::OnLoadGameInitResStart() {
  // Done before the text is looked up, so the buttons appear even if that throws.
  SetShown(_listButton, true);
  try {
    SetStatusLine(Lang(LangStr::LoadingNow), true);
  } catch (const std::exception& e) {
    AppLogMgr::LogErrorFormat("OnLoadGameInitResStart Error:{0}", e.what());
  }
}

// Showing and hiding are plain switches, not counted: after two show events a single hide event
// removes the animation.
void HotUpdatePanel::OnShowNetworkWaitingAni() {
  SetShown(_imgLoading, true);
}

void HotUpdatePanel::OnHideNetworkWaitingAni() {
  SetShown(_imgLoading, false);
}

void HotUpdatePanel::OnGetClusterInfoFinish() {
  AppMgr* app = AppMgr::Instance().get();
  // Without an AppMgr the server counts as not being a verify server, so the platform test alone
  // decides. The handler only ever shows the button; when the conditions fail it leaves it as it
  // was.
  bool verify = app && app->IsVerifyServer;
  if (!verify && !AppUtil::IsOvraPlatform()) SetShown(_btnService, true);
}

// --- buttons ---

void HotUpdatePanel::OnClickRepairRes() {
  // Hidden while the question is open and, after OK, until the repair reports back, so that a
  // second repair cannot be started from this button meanwhile.
  SetShown(_btnRepairRes, false);
  if (_ctrlCheckVersion) _ctrlCheckVersion->SetSelectedIndex(static_cast<int>(CtrlCheckVersionState::Init));
  PopupAction onOk([] {
    // The instance is fetched when OK is pressed, not when the box opens; if there is none by
    // then, nothing happens.
    if (AppUpdatePatchMgr* patch = AppUpdatePatchMgr::Instance().get()) patch->RepairLocalRes();
  });
  PopupAction onCancel([this] {
    // Cancel undoes the hiding and closes the box itself. The version controller stays on its Init
    // page.
    SetShown(_btnRepairRes, true);
    AppUIMgr::Instance().CloseUI(UIName::MessageBoxPanel);
  });
  // The order of the values is fixed by the message box: title, message, OK text, cancel text,
  // then the two actions.
  AppUIMgr::Instance().ShowUI(UIName::MessageBoxPanel,
                              {Lang(LangStr::Tips), Lang(LangStr::DownloadTips), Lang(LangStr::Ok),
                               Lang(LangStr::Cancel), onOk, onCancel});
}

void HotUpdatePanel::OnClickService() {
  AppAIHelpMgr::Instance().ShowConversation();
}

void HotUpdatePanel::OnClickNetwork() {
  AppUIMgr::Instance().ShowUI(UIName::NetworkDiagnosticsPanel);
}

void HotUpdatePanel::OnOpenAge() {
  AppUIMgr::Instance().ShowUI(UIName::AgeTipsPanel);
}

// --- toast ---

void HotUpdatePanel::ShowSystemMsg(const std::string& msg) {
  // Before Show has built the top part, or after OnDispose, a message is dropped without a trace.
  if (!_comWidgetTips) return;
  if (_txtSystemMsg) _txtSystemMsg->SetText(msg);
  _comWidgetTips->SetVisible(true);
  if (!_transitionBam) return;
  // Stopping does not call the completion, so a toast that comes during an earlier one is not
  // hidden when the earlier one would have ended.
  _transitionBam->Stop();
  // A weak handle: a completion after the panel closed finds nothing to hide.
  std::weak_ptr<platform::ui::Container> tips = _comWidgetTips;
  // A shared pointer here would also form a ring: the container owns the transition, which keeps
  // this callback.
  _transitionBam->Play([tips] {
    if (auto t = tips.lock()) t->SetVisible(false);
  });
}

}  // namespace AppEntry
