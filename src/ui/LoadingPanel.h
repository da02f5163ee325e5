#pragma once
// The loading view: shown first at boot and kept when the boot hands over to the game. It will
// play a skeletal animation in its graph "ImgSpine"; for now it only finds the graph.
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
  void OnInit(const ViewPtr& component) override {
    if (component) ImgSpine = FindWidget<platform::ui::Graph>(component, "ImgSpine");
  }
  void OnDispose() override { ImgSpine.reset(); }
  void AddRegister() override {}
  void RemoveRegister() override {}

  std::shared_ptr<platform::ui::Graph> ImgSpine;
  // The engine object of the running animation; absent while none runs.
  platform::Ref<platform::GameObject> AnimInstance;
};

}  // namespace AppEntry
