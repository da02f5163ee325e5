#pragma once
// The start-up UI manager: keeps the fixed registry of the four start-up panels, builds a
// panel's view from the UI package "Start" when it is shown, fits every view to the screen,
// places the views on the two layers "InitLayerNormal" and "InitLayerTop" of the toolkit's root
// and tears them down again. It also offers the message box (ShowUI(MessageBoxPanel, data)) and
// the screen-fit values, the top layer and message boxes to the game code.
//
//   AppUIMgr::Instance().Init();                          // once, at boot
//   AppUIMgr::Instance().ShowUI(UIName::LoadingPanel);
//   AppUIMgr::Instance().ShowUI(UIName::MessageBoxPanel,
//       {title, msg, okText, cancelText, PopupAction(onOk), PopupAction(onCancel)});
//   AppUIMgr::Instance().CloseAllUI({UIName::LoadingPanel});
//
// Main thread only.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Singleton.h"
#include "platform/ui/Container.h"
#include "ui/UIBase.h"
#include "ui/UIData.h"
#include "ui/UIName.h"

namespace AppEntry {

class AppUIMgr : public Singleton<AppUIMgr> {
 public:
  // Where the start-up panels' package comes from: "InitUI/" + the package name, read from the
  // built-in resources.
  static constexpr const char* kPackageFolder = "InitUI/";

  void Init();
  // Shows a panel (closing its old view first); `uiData` goes to its Show. Ids without a
  // panel do nothing; a missing package or component is a logged error.
  void ShowUI(UIName uiName, const UIData& uiData = {});
  void CloseUI(UIName uiName);
  // Closes every shown panel not in the list, in registry order; an empty list closes all.
  void CloseAllUI(const std::vector<UIName>& notCloseUIs = {});
  // The registered panel, or null.
  UIBase* GetUI(UIName uiName) const;
  // Registered and shown.
  bool ExistUI(UIName uiName) const;
  const std::shared_ptr<platform::ui::Container>& GetLayerTop() const { return _layerTop; }
  const std::shared_ptr<platform::ui::Container>& GetLayerNormal() const { return _layerNormal; }

  // For the game code: refits the shown panels when the screen's pixel size changed since the
  // last call.
  void OnUpdate();
  // Recomputes the fit values and refits every shown panel.
  void OnRefreshUIContentScale();
  // Recomputes the fit values only.
  void InitAdaptResolutionRate();
  float GetAdaptScale() const { return _adaptScale; }
  float GetAdaptScale(const UIBase* uiView) const;
  float GetAdaptOffsetX(const UIBase* uiView) const;
  float GetAdaptScalePad() const { return _adaptScalePad; }
  float GetAdaptOffsetX() const { return _adaptOffsetX; }
  void ViewAdaptor(platform::ui::Container* comp, const UIBase* uiView) const;

  // A short toast on the start panel.
  void ShowSystemMsg(const std::string& msg);
  void OnPopUpMessageBoxTwo(const std::string& title, const std::string& msg, const std::string& txtOk,
                            const std::string& txtCancel, PopupAction okCallback, PopupAction cancelCallback);
  void OnPopUpMessageBox(const std::string& title, const std::string& msg, const std::string& txtOk,
                         PopupAction okCallback, bool isCloseSelf);
  // Adds the gaming-time notice "WidgetVietnam" of the package `packageUrl` to a game view.
  void AddVietnamUi(platform::ui::Container* go, const std::string& packageUrl);
  // For the game code; changes nothing the manager uses.
  void OnDestroy() {}

 private:
  void Register(UIName id, std::unique_ptr<UIBase> panel, const char* resName, PanelTypeEnum type,
                bool needRemovePackage, bool padFullScreen);
  // Root height over width; below AppDefine::MinHeightWidthRate the screen counts as wide.
  float RootRatio() const;

  // The panel registry in registration order (0, 3, 2, 6), which is also the order of refits
  // and of CloseAllUI. The panels live for the run.
  std::vector<std::pair<UIName, std::unique_ptr<UIBase>>> _dicUIType;
  // Children of the toolkit's root, made by Init; shared with the root.
  std::shared_ptr<platform::ui::Container> _layerNormal;
  std::shared_ptr<platform::ui::Container> _layerTop;
  float _lastWidth = 0;
  float _lastHeight = 0;
  float _adaptOffsetX = 0;
  float _adaptScale = 1;
  float _adaptScalePad = 1;
};

}  // namespace AppEntry
