#pragma once
// The start-up UI manager: shows, fits and closes the launcher's panels. The boot initialises it
// and shows the loading view and the start panel; the version check and the boot ask questions
// through message boxes (ShowUI(MessageBoxPanel, data) with a positional item list).
//
//   AppUIMgr::Instance().ShowUI(UIName::MessageBoxPanel,
//                               {title, msg, okText, cancelText, PopupAction(onOk), PopupAction(onCancel)});
//
// The panels themselves come with the UI toolkit; until then each call is logged.
// Main thread only.
#include <any>
#include <functional>
#include <vector>

#include "core/Singleton.h"
#include "ui/UIName.h"

namespace AppEntry {

// A button action in a message box's item list.
using PopupAction = std::function<void()>;
// The positional data of ShowUI; empty for "no data".
using UIData = std::vector<std::any>;

class AppUIMgr : public Singleton<AppUIMgr> {
 public:
  void Init();
  void ShowUI(UIName name, const UIData& data = {});
  // Closes every open panel except those listed.
  void CloseAllUI(const std::vector<UIName>& keep = {});
};

}  // namespace AppEntry
