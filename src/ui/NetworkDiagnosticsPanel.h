#pragma once
// The network diagnosis pop-up that the start panel's network button opens. It will run the
// probes and build the report; for now it finds its basic widgets and shows its view as the
// package draws it.
//
//   AppUIMgr::Instance().ShowUI(UIName::NetworkDiagnosticsPanel);
//
// Main thread only.
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/List.h"
#include "platform/ui/TextField.h"
#include "ui/UIBase.h"

namespace AppEntry {

class NetworkDiagnosticsPanel : public UIBase {
 public:
  void OnInit(const ViewPtr& component) override;
  void OnDispose() override;
  void AddRegister() override {}
  void RemoveRegister() override {}

  std::shared_ptr<platform::ui::Button> BtnOK;
  std::shared_ptr<platform::ui::Button> BtnReturn;
  std::shared_ptr<platform::ui::TextField> TxtName;
  std::shared_ptr<platform::ui::TextField> TxtTips;
  platform::ui::Controller* CPanelState = nullptr;  // owned by the view
  std::shared_ptr<platform::ui::List> ListCheck;
};

}  // namespace AppEntry
