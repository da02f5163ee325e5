#pragma once
// A placeholder that shows what its address names (a package picture or component) or an
// engine object through the wrapper.
//
//   loader->SetUrl("ui://Start/Logo");
//
// Main thread only.
#include <memory>
#include <string>

#include "platform/ui/EngineObjectHost.h"
#include "platform/ui/Widget.h"

namespace platform::ui {

class Loader : public Widget {
 public:
  const char* kind() const override { return "loader"; }
  const std::string& url() const { return url_; }
  void SetUrl(std::string url) { url_ = std::move(url); }
  void SetNativeObject(std::shared_ptr<EngineObjectHost> host) { native_ = std::move(host); }
  const std::shared_ptr<EngineObjectHost>& nativeObject() const { return native_; }

 protected:
  void OnDispose() override { native_.reset(); }

 private:
  std::string url_;
  std::shared_ptr<EngineObjectHost> native_;
};

}  // namespace platform::ui
