#pragma once
// Helpers of the toolkit tests: a fresh engine and toolkit per test, widgets built in code and
// attached to the root, and the UTC clock pinned to whole milliseconds.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/DateTime.h"
#include "platform/ui/Button.h"
#include "platform/ui/Container.h"
#include "platform/ui/Root.h"
#include "platform/ui/Toolkit.h"
#include "support/EngineFixture.h"

namespace platform::ui {

class ToolkitTest : public testsupport::EngineTest {
 protected:
  Toolkit& tk() { return Toolkit::Get(); }

  // A widget of type T named `name` at (x, y) with size (w, h), added to `parent` (the root when null).
  template <typename T>
  std::shared_ptr<T> Add(const std::string& name, float x, float y, float w, float h,
                         Container* parent = nullptr) {
    auto widget = std::make_shared<T>();
    widget->set_name(name);
    widget->SetXY(x, y);
    widget->SetSize(w, h);
    (parent ? parent : &tk().root())->AddChild(widget);
    return widget;
  }

  // The UTC clock at `ms` milliseconds after a fixed moment.
  void AtMs(int64_t ms) { DateTime::SetUtcNowForTest(kBaseTicks + ms * DateTime::kTicksPerMillisecond); }
  static constexpr int64_t kBaseTicks = DateTime::kUnixEpochTicks + 1'700'000'000'000LL * 10'000;
};

}  // namespace platform::ui
