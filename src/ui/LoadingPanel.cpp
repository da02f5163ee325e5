/*
 * Hosts an engine-made animation inside a graph of the loading view. OnInit finds the graph and
 * remembers its position, Show creates and scales the animation, and OnDispose destroys it and
 * frees its assets.
 */
#include "ui/LoadingPanel.h"

#include <cmath>

#include "analytics/SDKMgr.h"
#include "core/AppLogMgr.h"
#include "platform/Engine.h"
#include "platform/MemoryActions.h"
#include "platform/Prefab.h"
#include "platform/ui/EngineObjectHost.h"
#include "platform/ui/Root.h"
#include "platform/ui/Toolkit.h"

namespace AppEntry {

void LoadingPanel::OnInit(const ViewPtr& component) {
  if (!component) return;
  ImgSpine = FindWidget<platform::ui::Graph>(component, "ImgSpine");
  // Kept so that LoadSpine can move the graph from its original place each time.
  if (ImgSpine) _spineBaseY = ImgSpine->y();
}

void LoadingPanel::Show(const UIData& uiData) {
  (void)uiData;
  LoadSpine();
}

// At UI scale 1 a 1080x1920 screen has a ratio of exactly 0.5625 and gets 0.5. A 1536x2048 screen
// has 0.75, so 0.5 is multiplied by 0.75 / 0.5625 * 1.2 and becomes 0.8.
float LoadingPanel::SpineScale(int w, int h, float uiScaleY) {
  if (h <= 0 || w < 0 || !(std::isfinite(uiScaleY) && uiScaleY > 0)) return 0;
  float s = 1.0f / uiScaleY / 2000.0f * 1000.0f;
  const float a = static_cast<float>(w) / static_cast<float>(h);
  if (a > 0.5625f) s *= a / 0.5625f * 1.2f;
  return s;
}

void LoadingPanel::LoadSpine() {
  std::optional<platform::PrefabDesc> prefab = platform::Prefabs::Load(kSpineTemplate);
  if (!prefab) return;
  auto& tk = platform::ui::Toolkit::Get();
  const float s =
      SpineScale(tk.screen().width(), tk.screen().height(), tk.root().scaleY() * tk.stage().scaleY());
  if (s == 0) {
    AppLogMgr::LogWarningFormat("LoadingPanel: no animation on a screen of {0}x{1} at UI scale {2}",
                                tk.screen().width(), tk.screen().height(), tk.root().scaleY());
    return;
  }
  // Comes after the checks, so an early return leaves a running animation untouched.
  DestroyAnim();
  platform::GameObject* go = platform::Prefabs::Instantiate(*prefab);
  AnimInstance = go;
  go->transform().localScale = {s, s, 100};
  go->transform().localPosition = {0, 0, 0};
  if (!ImgSpine) return;
  auto host = std::make_shared<platform::ui::EngineObjectHost>();
  host->SetWrapTarget(go, false);
  ImgSpine->SetNativeObject(host);
  // Starts from the stored y, so repeated loads do not add up the safe-area distance.
  ImgSpine->SetXY(ImgSpine->x(), _spineBaseY + SDKMgr::Instance().GetSafeDistanceBottom());
}

void LoadingPanel::DestroyAnim() {
  if (platform::GameObject* anim = AnimInstance.get()) platform::Engine::Get().Destroy(anim);
  AnimInstance = nullptr;
}

void LoadingPanel::OnDispose() {
  if (AnimInstance.get()) {
    DestroyAnim();
    platform::MemoryActions::UnloadUnusedAssets();
    platform::MemoryActions::GcCollect();
  }
  ImgSpine.reset();
}

}  // namespace AppEntry
