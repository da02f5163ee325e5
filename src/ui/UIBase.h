#pragma once
// Base of the start-up panels. The panel object lives in the manager's registry for the whole
// run; only its view (ObjUI) is built anew from the package on every show and disposed on
// close, so what a panel keeps in its own fields survives from one show to the next.
//
//   class MessageBoxPanel : public UIBase {
//     void OnInit(const ViewPtr& view) override { _txtInfo = FindWidget<ui::TextField>(view, "TxtInfo"); }
//     ...
//   };
//
// Main thread only.
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Container.h"
#include "ui/PanelTypeEnum.h"
#include "ui/UIData.h"

namespace AppEntry {

class UIBase {
 public:
  using ViewPtr = std::shared_ptr<platform::ui::Container>;

  virtual ~UIBase() = default;

  std::string PackageName;
  std::string UIResName;
  // The package is removed from the toolkit when this panel closes.
  bool NeedRemovePackage = false;
  // The current view; null while the panel is not shown. Shared with the normal layer.
  ViewPtr ObjUI;
  PanelTypeEnum PanelType = PanelTypeEnum::FullPanel;
  // Uses the wide-screen scale and the 960-unit width.
  bool PadFullScreen = false;

  virtual void OnInitExtension() {}
  // Looks up the widgets of the new view.
  virtual void OnInit(const ViewPtr& component) = 0;
  virtual void OnDispose() = 0;
  // Binds click handlers and event-bus listeners; RemoveRegister unbinds them.
  virtual void AddRegister() = 0;
  virtual void RemoveRegister() = 0;
  // Applies the data of this show.
  virtual void Show(const UIData& uiData) { (void)uiData; }
  // False (with a logged error) for data the panel cannot show; the show is then refused
  // before anything changes.
  virtual bool AcceptData(const UIData& uiData) const {
    (void)uiData;
    return true;
  }

 protected:
  // The view's child of that name and kind; null with a logged error when it is missing.
  template <typename T>
  std::shared_ptr<T> FindWidget(const ViewPtr& view, std::string_view name) const {
    auto w = view ? std::dynamic_pointer_cast<T>(view->GetChild(name)) : nullptr;
    if (!w) LogMissingWidget(name);
    return w;
  }
  // A controller of the view; null with a logged error when it is missing.
  platform::ui::Controller* FindController(const ViewPtr& view, std::string_view name) const;

 private:
  void LogMissingWidget(std::string_view name) const;
};

}  // namespace AppEntry
