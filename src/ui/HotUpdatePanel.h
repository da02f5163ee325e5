#pragma once
// The start panel: shown by the boot right after the loading view, it will show the versions,
// the update's progress, a toast and the repair, service and network buttons. For now it shows
// its view as the package draws it and reacts to nothing.
//
//   AppUIMgr::Instance().ShowUI(UIName::HotUpdatePanel);
//
// Main thread only.
#include <string>

#include "ui/UIBase.h"

namespace AppEntry {

class HotUpdatePanel : public UIBase {
 public:
  void OnInit(const ViewPtr& component) override { _goComponent = component; }
  void OnDispose() override { _goComponent.reset(); }
  void AddRegister() override {}
  void RemoveRegister() override {}

  // The toast; nothing while the panel is not shown (and, for now, while it is).
  void ShowSystemMsg(const std::string& msg) { (void)msg; }

 private:
  ViewPtr _goComponent;
};

}  // namespace AppEntry
