#pragma once
// The loading view: shown first at boot and kept when the boot hands over to the game. It plays
// the skeletal animation of the template "InitUI/Spine/Loading/Loading" in its graph
// "ImgSpine", scaled to the screen's shape.
//
//   AppUIMgr::Instance().ShowUI(UIName::LoadingPanel);
//
// Main thread only.
#include <memory>

#include "platform/GameObject.h"
#include "platform/ui/Graph.h"
#include "ui/UIBase.h"

namespace AppEntry {

class LoadingPanel : public UIBase {
 public:
  static constexpr const char* kSpineTemplate = "InitUI/Spine/Loading/Loading";

  void OnInit(const ViewPtr& component) override;
  void Show(const UIData& uiData) override;
  void OnDispose() override;
  void AddRegister() override {}
  void RemoveRegister() override {}

  // Makes the animation anew (a running one is destroyed first) and hosts it in "ImgSpine".
  // Without the template, a zero screen height or a zero UI scale nothing is shown.
  void LoadSpine();
  // The animation's scale for a screen of w x h pixels under a UI scale of `uiScaleY` (root
  // times stage); 0 when the screen or the scale gives none.
  static float SpineScale(int w, int h, float uiScaleY);

  std::shared_ptr<platform::ui::Graph> ImgSpine;
  // The engine object of the running animation; absent while none runs. The engine owns it;
  // this panel destroys it with its view.
  platform::Ref<platform::GameObject> AnimInstance;

 private:
  void DestroyAnim();
  float _spineBaseY = 0;  // the graph's y in the fresh view, before the safe-area move
};

}  // namespace AppEntry
