#pragma once
// The start panel: shown by the boot right after the loading view. It shows the app and resource
// versions, the progress of the version check and patch update, a network-waiting sign, a short
// toast and the row of repair, customer-service and network buttons. It learns everything from
// the application event bus; its listeners exist only while it is shown.
//
//   AppUIMgr::Instance().ShowUI(UIName::HotUpdatePanel);
//   AppEventMgr::Instance().TriggerEvent(AppEventType::UpdateProgressValue, 0.5f);  // "50.00%"
//   AppUIMgr::Instance().ShowSystemMsg("Saved");                                    // the toast
//
// Main thread only.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Controller.h"
#include "platform/ui/Image.h"
#include "platform/ui/List.h"
#include "platform/ui/Loader.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Transition.h"
#include "ui/UIBase.h"

namespace AppEntry {

class HotUpdatePanel : public UIBase {
 public:
  // Pages of "CtrlCheckVersion".
  enum class CtrlCheckVersionState : int32_t { Init = 0, EnterGame = 1 };
  // Pages of "cLogin".
  enum class CtrlLogin : int32_t { StartPanel = 0, LoginPanel = 1 };

  void OnInit(const ViewPtr& component) override;
  void OnDispose() override;
  void AddRegister() override;
  void RemoveRegister() override;
  void Show(const UIData& uiData) override;

  // Event handlers, one per event of the bus.
  void OnUpdateLocalResVer();
  void OnUpdateProgressTxt(const std::string& progressData);
  void OnUpdateProgressValue(float progress);
  void OnStartUpdatePatch();
  void OnRepairLocalResDone();
  void OnStartDownloadRes();
  void OnCompleteVerUpdate();
  void OnLoadGameInitResStart();
  void OnShowNetworkWaitingAni();
  void OnHideNetworkWaitingAni();
  void OnGetClusterInfoFinish();

  void OnClickRepairRes();
  void OnClickService();
  void OnClickNetwork();

  // The toast: shows `msg` in "WidgetTips" for one run of "EffTip", then hides it. A new toast
  // restarts the run. Nothing while the panel is not shown.
  void ShowSystemMsg(const std::string& msg);

  // Shows AgeTipsPanel, which has no panel: nothing happens.
  void OnOpenAge();
  void OnVideoFinish() {}
  void SetBmg() {}
  void AddPadMask() {}

  // The percentage text of a progress value of 0..1: "50.00%". NaN and values outside the
  // range show as 0.00% and 100.00%; the point never depends on the locale.
  static std::string FormatProgress(float progress);
  // The bar value (0..100) of a progress value, with the same clamping.
  static double ProgressPercent(float progress);

 private:
  void SetStatusLine(const std::string& text, bool show);
  void SetProgress(double percent, bool show);

  // Widgets of the current view; all shared with the view and dropped with it.
  ViewPtr _goComponent;
  std::shared_ptr<platform::ui::TextField> _txtResVer;
  std::shared_ptr<platform::ui::TextField> _txtAppVer;
  std::shared_ptr<platform::ui::TextField> _txtUncompress;
  std::shared_ptr<platform::ui::ProgressBar> _progressUpdate;
  std::shared_ptr<platform::ui::TextField> _txtProgress;
  std::shared_ptr<platform::ui::List> _listButton;
  std::shared_ptr<platform::ui::Button> _btnRepairRes;
  std::shared_ptr<platform::ui::Button> _btnService;
  std::shared_ptr<platform::ui::Button> _btnAccountSwitch;
  std::shared_ptr<platform::ui::Button> _btnNetwork;
  platform::ui::Controller* _ctrlCheckVersion = nullptr;  // owned by the view
  platform::ui::Controller* _ctrlLogin = nullptr;         // owned by the view
  std::shared_ptr<platform::ui::Image> _imgLoading;
  std::shared_ptr<platform::ui::Widget> _imgLogo;
  // Made by Show on the manager's top layer; disposed by OnDispose.
  ViewPtr _compTopPanel;
  std::shared_ptr<platform::ui::Container> _comWidgetTips;
  std::shared_ptr<platform::ui::TextField> _txtSystemMsg;
  platform::ui::Transition* _transitionBam = nullptr;  // owned by "WidgetTips"
};

}  // namespace AppEntry
