#pragma once
// Fixture of the start-up UI tests: a fresh process with the manager initialised on a screen of
// the test's choice, over the demo package (its "InitUI/Start" description) or one the test makes.
#include <gtest/gtest.h>

#include <string>

#include "core/AppMgr.h"
#include "platform/ui/Toolkit.h"
#include "support/EngineFixture.h"
#include "ui/AppUIMgr.h"

namespace AppEntry {

class UiTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Start(720, 1280);
  }
  // As a new process on a w x h screen with the store channel `channel`.
  void Restart(int w, int h, const std::string& channel = "1",
               const std::string& package = testsupport::DemoPackage()) {
    FreshProcess(package);
    Start(w, h, channel);
  }
  AppUIMgr& mgr() { return AppUIMgr::Instance(); }
  platform::ui::Toolkit& tk() { return platform::ui::Toolkit::Get(); }

  static constexpr const char* kBox = "InitLayerNormal/MessageBoxPanel";

 private:
  void Start(int w, int h, const std::string& channel = "1") {
    // The channel comes from the manager when it has one; no configuration resource needed.
    ComponentSingleton<AppMgr>::CreateInstance(false, nullptr, "AppMgr")->ChannelId = channel;
    tk().screen().SetSize(w, h);
    mgr().Init();
  }
};

}  // namespace AppEntry
