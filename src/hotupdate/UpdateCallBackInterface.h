#pragma once
// The owner interface through which the patch update and its check and repair report to the
// version check: failure, success, progress, status texts and message boxes. AppResMgr
// implements it; AppUpdatePatchMgr holds it as mCallback.
//
//   mCallback->OnMessage(lang.Lang("CheckRes"), true);
//   mCallback->OnPopUpMessageBox(title, msg, lang.Lang("Ok"), [] { platform::App().Quit(); });
//
// Main thread only.
#include <functional>
#include <string>

namespace DezezOvuridIrived {

// A message-box button's action: no arguments, no result.
using PopupDelegate = std::function<void()>;

class UpdateCallBackInterface {
 public:
  virtual ~UpdateCallBackInterface() = default;
  virtual void OnUpdateFailed() = 0;
  virtual void OnUpdateSuccess() = 0;
  // The overall start-up progress, 0 to 1.
  virtual void OnProgress(float progress) = 0;
  // A status text for the start panel.
  virtual void OnMessage(const std::string& msg, bool log) = 0;
  virtual void OnPopUpMessageBoxTwo(const std::string& title, const std::string& msg,
                                    const std::string& txtOk, const std::string& txtCancle,
                                    PopupDelegate okCallback, PopupDelegate cancleCallback) = 0;
  virtual void OnPopUpMessageBox(const std::string& title, const std::string& msg, const std::string& txtOk,
                                 PopupDelegate okCallback) = 0;
};

}  // namespace DezezOvuridIrived
