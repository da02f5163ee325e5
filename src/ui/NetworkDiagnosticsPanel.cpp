#include "ui/NetworkDiagnosticsPanel.h"

namespace AppEntry {

void NetworkDiagnosticsPanel::OnInit(const ViewPtr& component) {
  if (!component) return;
  BtnOK = FindWidget<platform::ui::Button>(component, "BtnOK");
  BtnReturn = FindWidget<platform::ui::Button>(component, "BtnReturn");
  TxtName = FindWidget<platform::ui::TextField>(component, "TxtName");
  TxtTips = FindWidget<platform::ui::TextField>(component, "TxtTips");
  CPanelState = FindController(component, "CPanelState");
  ListCheck = FindWidget<platform::ui::List>(component, "ListCheck");
}

void NetworkDiagnosticsPanel::OnDispose() {
  BtnOK.reset();
  BtnReturn.reset();
  TxtName.reset();
  TxtTips.reset();
  CPanelState = nullptr;
  ListCheck.reset();
}

}  // namespace AppEntry
