#include "ui/AppUIMgr.h"

#include "core/AppLogMgr.h"

namespace AppEntry {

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

void AppUIMgr::Init() {
  AppLogMgr::Log("AppUIMgr.Init");
}

void AppUIMgr::ShowUI(UIName name, const UIData& data) {
  AppLogMgr::LogFormat("AppUIMgr.ShowUI {0} items:{1}", UINameText(name), data.size());
}

void AppUIMgr::CloseAllUI(const std::vector<UIName>& keep) {
  std::string kept;
  for (UIName n : keep)
    kept += std::string(kept.empty() ? "" : ",") + UINameText(n);
  AppLogMgr::Log("AppUIMgr.CloseAllUI keep:" + kept);
}

}  // namespace AppEntry
