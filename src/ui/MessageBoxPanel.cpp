/*
 * Turns positional data into a message box and routes its buttons to the caller's actions.
 * AcceptData refuses short data, Show stores the actions and fills the widgets found by OnInit,
 * and a click closes the box, if so set, and then runs the stored action.
 */
#include "ui/MessageBoxPanel.h"

#include "core/AppLogMgr.h"
#include "ui/AppUIMgr.h"
#include "ui/ColorDefine.h"

namespace AppEntry {

void MessageBoxPanel::OnInit(const ViewPtr& component) {
  if (!component) return;
  component->Center();
  _txtTitle = FindWidget<platform::ui::TextField>(component, "TxtTiltle");
  _txtInfo = FindWidget<platform::ui::TextField>(component, "TxtInfo");
  _btnOK = FindWidget<platform::ui::Button>(component, "BtnOK");
  _btnCancel = FindWidget<platform::ui::Button>(component, "BtnCancel");
  _ctrlMsgBoxType = FindController(component, "CtrlMsgBoxType");
  _btnTestLeft = component->GetChild("BtnTestLeft");
  _btnTestRight = component->GetChild("BtnTestRight");
  _txtTestMode = component->GetChild("TxtTestMode");
}

// The two stored actions are left alone here, because a click handler still reads them after
// Close.
void MessageBoxPanel::OnDispose() {
  // The view goes with the close; holding its widgets would only keep them alive.
  _txtTitle.reset();
  _txtInfo.reset();
  _btnOK.reset();
  _btnCancel.reset();
  _ctrlMsgBoxType = nullptr;
  _btnTestLeft.reset();
  _btnTestRight.reset();
  _txtTestMode.reset();
}

void MessageBoxPanel::AddRegister() {
  if (_btnOK) _btnOK->SetClick([this] { OnClickOK(); });
}

void MessageBoxPanel::RemoveRegister() {
  if (_btnOK) _btnOK->ClearClick();
}

bool MessageBoxPanel::AcceptData(const UIData& uiData) const {
  if (uiData.size() >= kMinDataItems) return true;
  AppLogMgr::LogErrorFormat("MessageBoxPanel: a box needs {0} data items, got {1}; not shown", kMinDataItems,
                            uiData.size());
  return false;
}

void MessageBoxPanel::Show(const UIData& uiData) {
  if (uiData.size() < kMinDataItems) return;
  _callbackBtnOK = UIDataAction(uiData, 4);
  _callbackBtnCancel = UIDataAction(uiData, 5);
  // The flag is changed only by a seventh item that holds a bool; otherwise the setting of the
  // previous box stays in force.
  if (uiData.size() > kMinDataItems)
    if (std::optional<bool> closeSelf = UIDataBool(uiData, 6)) _isCloseSelf = *closeSelf;

  std::string title = UIDataText(uiData, 0).value_or("");
  std::string info = UIDataText(uiData, 1).value_or("");
  std::string okText = UIDataText(uiData, 2).value_or("");
  std::string cancelText = UIDataText(uiData, 3).value_or("");
  if (_txtTitle) _txtTitle->SetText(ColorDefine::ChangeColor(title, ColorDefine::COMMON_TITLE_HTML1));
  if (_txtInfo) _txtInfo->SetText(info);
  if (_btnOK) {
    if (okText.empty())
      _btnOK->SetVisible(false);
    else
      _btnOK->SetTitle(okText);
  }
  // The cancel text alone picks the layout: empty gives the one-button page, anything else the
  // two-button page.
  if (cancelText.empty()) {
    if (_ctrlMsgBoxType) _ctrlMsgBoxType->SetSelectedIndex(static_cast<int>(MsgBoxType::Ok));
  } else {
    if (_ctrlMsgBoxType) _ctrlMsgBoxType->SetSelectedIndex(static_cast<int>(MsgBoxType::OkAndCancel));
    if (_btnCancel) {
      _btnCancel->SetTitle(cancelText);
      // Bound here and not in AddRegister, since only the two-button layout has a use for it.
      _btnCancel->SetClick([this] { OnClickCancel(); });
    }
  }
}

void MessageBoxPanel::OnClickOK() {
  // The close has to come first: an action that opens the next box would otherwise have that box
  // closed again, as both use the same panel.
  if (_isCloseSelf) Close();
  // A copy: the action may show the next box, which replaces the stored one while it runs.
  PopupAction callback = _callbackBtnOK;
  if (callback) callback();
}

void MessageBoxPanel::OnClickCancel() {
  if (_isCloseSelf) Close();
  // Copied for the same reason as in OnClickOK.
  PopupAction callback = _callbackBtnCancel;
  if (callback) callback();
}

void MessageBoxPanel::Close() {
  AppUIMgr::Instance().CloseUI(UIName::MessageBoxPanel);
}

}  // namespace AppEntry
