#pragma once
// The message box of the start-up screens: a title, a message and one or two buttons, shown
// through AppUIMgr::ShowUI(MessageBoxPanel, data) with the positional data
//   0 title, 1 message, 2 OK text (empty: no OK button), 3 cancel text (empty: one-button
//   layout), 4 OK action, 5 cancel action, 6 close-self flag (optional; keeps its last value).
// With close-self set (the default) a button closes the box before it runs its action; an
// action may open the next box at once.
//
//   AppUIMgr::Instance().ShowUI(UIName::MessageBoxPanel,
//       {title, msg, lang.Lang("Ok"), std::string(), PopupAction(onOk), nullptr});
//
// Main thread only.
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Controller.h"
#include "platform/ui/TextField.h"
#include "ui/UIBase.h"

namespace AppEntry {

class MessageBoxPanel : public UIBase {
 public:
  // Pages of "CtrlMsgBoxType".
  enum class MsgBoxType : int32_t { OkAndCancel = 0, Ok = 1 };
  static constexpr size_t kMinDataItems = 6;

  void OnInit(const ViewPtr& component) override;
  void OnDispose() override;
  void AddRegister() override;
  void RemoveRegister() override;
  void Show(const UIData& uiData) override;
  // Fewer than six items are refused.
  bool AcceptData(const UIData& uiData) const override;

  void OnClickOK();
  void OnClickCancel();
  void Close();

  bool isCloseSelf() const { return _isCloseSelf; }

 private:
  std::shared_ptr<platform::ui::TextField> _txtTitle;
  std::shared_ptr<platform::ui::TextField> _txtInfo;
  std::shared_ptr<platform::ui::Button> _btnOK;
  std::shared_ptr<platform::ui::Button> _btnCancel;
  platform::ui::Controller* _ctrlMsgBoxType = nullptr;  // owned by the view; cleared with it
  // Optional widgets of the component; nothing visible depends on them.
  std::shared_ptr<platform::ui::Widget> _btnTestLeft;
  std::shared_ptr<platform::ui::Widget> _btnTestRight;
  std::shared_ptr<platform::ui::Widget> _txtTestMode;
  PopupAction _callbackBtnOK;
  PopupAction _callbackBtnCancel;
  bool _isCloseSelf = true;
};

}  // namespace AppEntry
