/*
 * Keeps the registry of start-up panels, builds and tears down their views, and fits those views
 * to the screen. Init must run first: it registers the panels, sets the root's content scale and
 * makes the layers, and until then ShowUI does nothing. ShowUI takes a panel from the registry,
 * creates its view from the package, fits it, shows it and puts it on the normal layer; CloseUI
 * undoes this. The panel object outlives its views, and its ObjUI is set exactly while a view is
 * open. The fit values are shared by all panels and worked out again when the screen size changes.
 */
#include "ui/AppUIMgr.h"

#include <algorithm>

#include "analytics/SDKMgr.h"
#include "core/AppDefine.h"
#include "core/AppLogMgr.h"
#include "core/AppUtil.h"
#include "core/ChannelId.h"
#include "core/DllFuncCaller.h"
#include "core/InputUtil.h"
#include "platform/Resources.h"
#include "platform/ui/Root.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolkit.h"
#include "ui/HotUpdatePanel.h"
#include "ui/LoadingPanel.h"
#include "ui/MessageBoxPanel.h"
#include "ui/NetworkDiagnosticsPanel.h"

namespace AppEntry {
namespace {

namespace ui = platform::ui;

constexpr const char* kStartPackage = "Start";
constexpr const char* kDefaultFont = "Roboto-Regular";
constexpr const char* kBranchOvraMajia = "OvraMajia";
constexpr const char* kVietnamNotice = "Chơi game quá 180 phút mỗi ngày sẽ ảnh hưởng xấu đến sức khoẻ.";

// The start-up package is a built-in resource; the extension the toolkit asks for is ignored.
std::optional<std::string> LoadBuiltInPackage(const std::string& name, const std::string& /*extension*/) {
  return platform::Resources::LoadText(name);
}

std::shared_ptr<ui::Container> MakeLayer(const char* name) {
  auto layer = std::make_shared<ui::Container>();
  layer->set_name(name);
  layer->set_displayName(name);
  return layer;
}

}  // namespace

// Gives the names used in the log lines; a value outside the enum yields "Unknown" instead of
// failing.
const char* UINameText(UIName name) {
  switch (name) {
    case UIName::HotUpdatePanel:
      return "HotUpdatePanel";
    case UIName::StartPanel:
      return "StartPanel";
    case UIName::LoadingPanel:
      return "LoadingPanel";
    case UIName::MessageBoxPanel:
      return "MessageBoxPanel";
    case UIName::GameNoticePanel:
      return "GameNoticePanel";
    case UIName::AgeTipsPanel:
      return "AgeTipsPanel";
    case UIName::NetworkDiagnosticsPanel:
      return "NetworkDiagnosticsPanel";
  }
  return "Unknown";
}

// Appends without looking for duplicates; GetUI returns the first match, so an id registered twice
// would hide the later entry.
void AppUIMgr::Register(UIName id, std::unique_ptr<UIBase> panel, const char* resName, PanelTypeEnum type,
                        bool needRemovePackage, bool padFullScreen) {
  panel->PackageName = kStartPackage;
  panel->UIResName = resName;
  panel->PanelType = type;
  panel->NeedRemovePackage = needRemovePackage;
  panel->PadFullScreen = padFullScreen;
  _dicUIType.emplace_back(id, std::move(panel));
}

void AppUIMgr::Init() {
  // 1.
  AppLogMgr::LogNative("InitUI(C#).");

  // 2. The registry, in the order 0, 3, 2, 6.
  for (auto& [id, panel] : _dicUIType)
    if (panel->ObjUI) CloseUI(id);
  // Only after the loop above: CloseUI needs the panel objects to unregister and dispose their
  // views, and clearing destroys those objects.
  _dicUIType.clear();
  // The only entry registered with needRemovePackage, so closing it removes the package that all
  // four entries share. A later ShowUI adds the package again.
  Register(UIName::HotUpdatePanel, std::make_unique<HotUpdatePanel>(), "StartPanel", PanelTypeEnum::FullPanel,
           true, true);
  Register(UIName::MessageBoxPanel, std::make_unique<MessageBoxPanel>(), "MessageBoxPanel",
           PanelTypeEnum::PopPanel, false, false);
  Register(UIName::LoadingPanel, std::make_unique<LoadingPanel>(), "LoadingPanel", PanelTypeEnum::FullPanel,
           false, true);
  Register(UIName::NetworkDiagnosticsPanel, std::make_unique<NetworkDiagnosticsPanel>(), "NetworkDiagnostics",
           PanelTypeEnum::PopPanel, false, false);

  // 3. and 4. The pad scale is computed once here even on a tall screen, where the fit values
  // keep it: it is never left at a value that would make a view vanish.
  ui::Toolkit& tk = ui::Toolkit::Get();
  ui::Root& root = tk.root();
  root.SetContentScaleFactor(AppDefine::DesignResolutionWidth, AppDefine::DesignResolutionHeight,
                             ui::ScreenMatchMode::MatchWidth);
  // Divides by the content scale factor, so it must follow the call above that sets it. The same
  // holds for the fit values worked out next, which read the root's size.
  _adaptScalePad = static_cast<float>(tk.screen().width()) /
                   static_cast<float>(AppDefine::DesignResolutionWidthPad) / root.contentScaleFactor();
  InitAdaptResolutionRate();

  // 5. Global settings, and the hooks through which the toolkit reaches the app.
  ui::Settings& settings = tk.settings();
  settings.defaultFont = kDefaultFont;
  settings.SetCustomBold(kDefaultFont, false);
  settings.brighterTextOnDesktop = false;
  settings.enhancedTextOutlineEffect = true;
  DllFuncCaller::InstallToolkitHooks();
  tk.hooks().heavyUnit = &InputUtil::CheckChinese;

  // 6. The package branch of the store channel.
  std::optional<std::string> channelName = ChannelId::ChannelIdToName(AppUtil::GetChannelId());
  // A channel without a name, or with a name lacking this text, leaves the package branch as it
  // is.
  if (channelName && channelName->find(kBranchOvraMajia) != std::string::npos)
    tk.packages().SetBranch(kBranchOvraMajia);

  // 7. The two layers, the top one above the normal one.
  if (_layerNormal) _layerNormal->Dispose();
  // On a repeated Init, disposing the old layers also takes them off the root, so the new ones do
  // not pile up beside them.
  if (_layerTop) _layerTop->Dispose();
  _layerNormal = MakeLayer("InitLayerNormal");
  root.AddChild(_layerNormal);
  _layerTop = MakeLayer("InitLayerTop");
  root.AddChild(_layerTop);
}

// Null for an id that is not registered; Init adds no entry for StartPanel, GameNoticePanel or
// AgeTipsPanel. The registry owns the result, and the next Init destroys it.
UIBase* AppUIMgr::GetUI(UIName uiName) const {
  for (auto& [id, panel] : _dicUIType)
    if (id == uiName) return panel.get();
  return nullptr;
}

bool AppUIMgr::ExistUI(UIName uiName) const {
  UIBase* panel = GetUI(uiName);
  return panel && panel->ObjUI;
}

void AppUIMgr::ShowUI(UIName uiName, const UIData& uiData) {
  // 1.
  UIBase* panel = GetUI(uiName);
  if (!panel || !_layerNormal) return;
  // Asked before anything is closed, so data the panel refuses leaves its open view untouched.
  if (!panel->AcceptData(uiData)) return;

  // 2. A show always builds a fresh view.
  if (panel->ObjUI) CloseUI(uiName);

  // 3.
  ui::Toolkit& tk = ui::Toolkit::Get();
  // Must come after the close above, which may have removed the very package this view needs.
  if (!tk.packages().AddPackage(kPackageFolder + panel->PackageName, &LoadBuiltInPackage)) {
    AppLogMgr::LogErrorFormat("ShowUI {0}: no UI package {1}", UINameText(uiName), panel->PackageName);
    return;
  }

  // 4. and 5.
  panel->OnInitExtension();
  std::shared_ptr<ui::Widget> made = tk.packages().CreateObject(panel->PackageName, panel->UIResName);
  auto view = std::dynamic_pointer_cast<ui::Container>(made);
  if (!view) {
    // An object of the wrong kind has been created all the same and has to be disposed here, as no
    // panel will own it.
    if (made) {
      AppLogMgr::LogErrorFormat("ShowUI {0}: {1} is not a component", UINameText(uiName), panel->UIResName);
      made->Dispose();
    }
    return;
  }
  // Set before the panel's own code runs, so that OnInit, AddRegister and Show already find the
  // panel open and may close it through CloseUI.
  panel->ObjUI = view;

  // 6.
  panel->OnInit(view);
  // Fitted before Show, so the panel fills in its content at the final size and scale.
  ViewAdaptor(view.get(), panel);
  panel->AddRegister();
  panel->Show(uiData);

  // 7. Above the views already there (unless Show closed it again).
  if (panel->ObjUI == view) _layerNormal->AddChild(view);
}

// Does nothing for a panel that is unknown or not open, so callers need not check. The panel
// unregisters and cleans up while its view still exists; only then is the view disposed, which
// also takes it off its layer.
void AppUIMgr::CloseUI(UIName uiName) {
  UIBase* panel = GetUI(uiName);
  if (!panel || !panel->ObjUI) return;
  // This copy keeps the view alive through the panel's handlers, even if one of them clears ObjUI.
  UIBase::ViewPtr view = panel->ObjUI;
  panel->RemoveRegister();
  panel->OnDispose();
  view->Dispose();
  // Clears only the view closed here; if a handler has put another one in ObjUI, that one stays.
  if (panel->ObjUI == view) panel->ObjUI = nullptr;
  ui::Packages& packages = ui::Toolkit::Get().packages();
  if (panel->NeedRemovePackage && packages.GetByName(panel->PackageName))
    packages.RemovePackage(panel->PackageName);
}

void AppUIMgr::CloseAllUI(const std::vector<UIName>& notCloseUIs) {
  // The ids are copied first because closing runs panel code, and this loop should not depend on
  // the registry staying unchanged meanwhile.
  std::vector<UIName> ids;
  for (auto& [id, panel] : _dicUIType)
    ids.push_back(id);
  for (UIName id : ids)
    if (std::find(notCloseUIs.begin(), notCloseUIs.end(), id) == notCloseUIs.end()) CloseUI(id);
}

// Height over width, so a wider screen gives a smaller value: 1280 by 720 gives about 1.78, 960 by
// 720 about 1.33.
float AppUIMgr::RootRatio() const {
  const ui::Root& root = ui::Toolkit::Get().root();
  return root.height() / root.width();
}

void AppUIMgr::InitAdaptResolutionRate() {
  ui::Toolkit& tk = ui::Toolkit::Get();
  const ui::Root& root = tk.root();
  float width = root.width(), height = root.height();
  // Too wide for the design: the content is narrowed to the widest allowed shape and centred. If
  // the minimum rate were 1.25, a root of 1000 by 1000 would allow a width of 800, giving an
  // offset of 100 on each side and a scale of 0.8.
  if (RootRatio() < AppDefine::MinHeightWidthRate) {
    _adaptOffsetX = (width - height / AppDefine::MinHeightWidthRate) * 0.5f;
    _adaptScale = (width - 2 * _adaptOffsetX) / width;
    _adaptScalePad = static_cast<float>(tk.screen().width()) /
                     static_cast<float>(AppDefine::DesignResolutionWidthPad) / root.contentScaleFactor();
  } else {
    _adaptOffsetX = 0;
    _adaptScale = 1;
  }
}

// The pad scale applies only when the panel asks for it and the root is wider than the limit.
// Otherwise, and for a null view, the common scale is used.
float AppUIMgr::GetAdaptScale(const UIBase* uiView) const {
  if (uiView && uiView->PadFullScreen && RootRatio() < AppDefine::MinHeightWidthRate) return _adaptScalePad;
  return _adaptScale;
}

// Panels that fill a pad start at the left edge; the others, and a null view, are moved in by the
// side margin.
float AppUIMgr::GetAdaptOffsetX(const UIBase* uiView) const {
  return uiView && uiView->PadFullScreen ? 0 : _adaptOffsetX;
}

// Fits one view using the values from InitAdaptResolutionRate, which must be up to date. Pop-up
// panels are only scaled and centred; full panels, and a view without a panel, are also resized
// and placed below the top safe distance.
void AppUIMgr::ViewAdaptor(ui::Container* comp, const UIBase* uiView) const {
  if (!comp) return;
  float s = GetAdaptScale(uiView);
  comp->SetScale(s, s);
  const ui::Root& root = ui::Toolkit::Get().root();
  bool full = !uiView || uiView->PanelType == PanelTypeEnum::FullPanel;
  if (!full) {
    // With the pivot as anchor, the position below names the view's centre, so scaling keeps it in
    // the middle of the root.
    comp->SetPivot(0.5f, 0.5f, true);
    comp->SetXY(root.width() * 0.5f, root.height() * 0.5f);
    return;
  }
  bool pad = uiView && uiView->PadFullScreen;
  comp->MakeFullScreen();
  float top = SDKMgr::Instance().GetSafeDistanceTop();
  float bottom = SDKMgr::Instance().GetSafeDistanceBottom();
  if (s != 1 && root.height() < static_cast<float>(AppDefine::DesignResolutionHeight)) {
    float width =
        static_cast<float>(pad ? AppDefine::DesignResolutionWidthPad : AppDefine::DesignResolutionWidth);
    // The size is in the view's own units, before scaling, so the root's height is divided by the
    // scale first: at 0.8, a height of 1000 becomes 1250 units, which are drawn as 1000 again.
    comp->SetSize(width, root.height() / s - top - bottom);
  } else {
    comp->SetSize(static_cast<float>(AppDefine::DesignResolutionWidth), root.height() - top - bottom);
  }
  comp->SetXY(pad ? 0 : _adaptOffsetX, top);
}

void AppUIMgr::OnUpdate() {
  const ui::Screen& screen = ui::Toolkit::Get().screen();
  float width = static_cast<float>(screen.width()), height = static_cast<float>(screen.height());
  // The sizes are whole pixel counts turned into floats, so comparing them exactly is sound; the
  // views are fitted again only when one differs.
  if (width == _lastWidth && height == _lastHeight) return;
  _lastWidth = width;
  _lastHeight = height;
  OnRefreshUIContentScale();
}

void AppUIMgr::OnRefreshUIContentScale() {
  // Comes first because ViewAdaptor reads the values it sets. Closed panels are passed over, as
  // ShowUI fits each view when it builds it.
  InitAdaptResolutionRate();
  for (auto& [id, panel] : _dicUIType)
    if (panel->ObjUI) ViewAdaptor(panel->ObjUI.get(), panel.get());
}

void AppUIMgr::ShowSystemMsg(const std::string& msg) {
  // The registry is empty until Init has run, and a message sent before that is dropped.
  if (_dicUIType.empty()) return;
  if (auto* start = dynamic_cast<HotUpdatePanel*>(GetUI(UIName::HotUpdatePanel))) start->ShowSystemMsg(msg);
}

void AppUIMgr::OnPopUpMessageBoxTwo(const std::string& title, const std::string& msg,
                                    const std::string& txtOk, const std::string& txtCancel,
                                    PopupAction okCallback, PopupAction cancelCallback) {
  // There is one message box entry and ShowUI closes its open view first, so a new box replaces
  // the one on screen, whichever of the two methods opened it.
  ShowUI(UIName::MessageBoxPanel,
         UIData{title, msg, txtOk, txtCancel, std::move(okCallback), std::move(cancelCallback)});
}

void AppUIMgr::OnPopUpMessageBox(const std::string& title, const std::string& msg, const std::string& txtOk,
                                 PopupAction okCallback, bool isCloseSelf) {
  ShowUI(UIName::MessageBoxPanel,
         UIData{title, msg, txtOk, std::string(), std::move(okCallback), PopupAction(), isCloseSelf});
}

void AppUIMgr::AddVietnamUi(ui::Container* go, const std::string& packageUrl) {
  if (!go) {
    AppLogMgr::LogError("AddVietnamUi: no view to add the notice to");
    return;
  }
  ui::Toolkit& tk = ui::Toolkit::Get();
  auto widget =
      std::dynamic_pointer_cast<ui::Container>(tk.packages().CreateObject(packageUrl, "WidgetVietnam"));
  if (!widget) return;  // the toolkit logged what is missing
  // The notice only displays text, so it is kept from taking touches meant for the view it is
  // added to.
  widget->set_touchable(false);
  // Added before the text is looked up, so the widget stays in the view even when TxtDesc is not
  // found.
  go->AddChild(widget);
  auto desc = widget->GetChildAs<ui::TextField>("TxtDesc");
  if (!desc) {
    AppLogMgr::LogErrorFormat("AddVietnamUi: {0}/WidgetVietnam has no text TxtDesc", packageUrl);
    return;
  }
  desc->SetText(kVietnamNotice);
  // Only the vertical position changes: a root height of 1280 gives y = 1106. It is worked out
  // once, so a later change of the root's height does not move the text.
  desc->SetXY(desc->x(), tk.root().height() - 174);
}

}  // namespace AppEntry
