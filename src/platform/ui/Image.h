#pragma once
// A picture of a package (a sign, a background). The headless toolkit keeps its address and
// colour; the text renderer does not draw it.
//
//   img->SetVisible(true);
//
// Main thread only.
#include <string>

#include "platform/ui/Widget.h"

namespace platform::ui {

class Image : public Widget {
 public:
  const char* kind() const override { return "image"; }
  const std::string& url() const { return url_; }
  void SetUrl(std::string url) { url_ = std::move(url); }

 private:
  std::string url_;
};

}  // namespace platform::ui
