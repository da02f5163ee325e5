#include <gtest/gtest.h>

#include "core/AppEventMgr.h"
#include "core/AppEventType.h"
#include "platform/ui/TestDriver.h"
#include "ui/UiTestSupport.h"

namespace AppEntry {
namespace {

class PanelSoakTest : public UiTest {
 protected:
  struct Counts {
    size_t widgets, engineObjects, packages, timers, tweens, listeners;
    bool operator==(const Counts&) const = default;
  };
  Counts Now() {
    size_t listeners = 0;
    for (int id = 0; id <= 64; ++id)
      listeners += AppEventMgr::Instance().ListenerCount(static_cast<AppEventType>(id));
    return {platform::ui::Widget::LiveCount(),
            engine().ObjectCount(),
            tk().packages().size(),
            tk().timers().size(),
            tk().runningTweens(),
            listeners};
  }
};

TEST_F(PanelSoakTest, TenThousandShowsAndClosesOfEachPanelLeaveNothingBehind) {
  constexpr int kCycles = 10000;
  int oks = 0;
  for (UIName id : {UIName::HotUpdatePanel, UIName::MessageBoxPanel, UIName::LoadingPanel,
                    UIName::NetworkDiagnosticsPanel}) {
    SCOPED_TRACE(UINameText(id));
    // One cycle first: the start panel's close removes the package, the others' leave it added.
    mgr().ShowUI(id, UIData{"t", "m", "Ok", "", nullptr, nullptr});
    mgr().CloseUI(id);
    Frames(1);  // destroys of engine objects (the loading animation) happen at the frame's end
    const Counts start = Now();
    EXPECT_EQ(start.packages, id == UIName::HotUpdatePanel ? 0u : 1u);
    for (int i = 0; i < kCycles; ++i) {
      if (id == UIName::MessageBoxPanel) {
        // Every other box is answered by a click, the rest closed by the manager.
        mgr().ShowUI(id, UIData{"t", "m", "Ok", "Cancel", PopupAction([&] { ++oks; }), nullptr});
        if (i % 2 == 0) {
          ASSERT_TRUE(platform::ui::TestDriver::Click(std::string(kBox) + "/BtnOK"));
          continue;
        }
      } else {
        mgr().ShowUI(id);
      }
      mgr().CloseUI(id);
    }
    EXPECT_FALSE(mgr().ExistUI(id));
    Frames(1);
    EXPECT_EQ(Now(), start);
  }
  EXPECT_EQ(oks, kCycles / 2);
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
}

}  // namespace
}  // namespace AppEntry
