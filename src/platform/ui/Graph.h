#pragma once
// A plain shape of a package that can also host an engine object through the wrapper (the
// loading view's animation lives in the graph "ImgSpine").
//
//   graph->SetNativeObject(host);
//
// Main thread only.
#include <memory>

#include "platform/ui/EngineObjectHost.h"
#include "platform/ui/Widget.h"

namespace platform::ui {

class Graph : public Widget {
 public:
  const char* kind() const override { return "graph"; }
  // Shared: the caller may keep the host to change its rule later; null removes it.
  void SetNativeObject(std::shared_ptr<EngineObjectHost> host) { native_ = std::move(host); }
  const std::shared_ptr<EngineObjectHost>& nativeObject() const { return native_; }

 protected:
  void OnDispose() override { native_.reset(); }

 private:
  std::shared_ptr<EngineObjectHost> native_;
};

}  // namespace platform::ui
