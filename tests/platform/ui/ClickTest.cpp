/*
 * Covers how a click travels from TestDriver through the interval gate to the widget's listeners
 * and then up to its parent. The tests set the time with AtMs, click, and compare what the
 * listeners recorded. Several listeners dispose widgets, clear the list or throw in the middle of
 * the dispatch, which must neither crash it nor run what was removed.
 */
#include <gmock/gmock.h>

#include <stdexcept>
#include <vector>

#include "platform/ui/TestDriver.h"
#include "platform/ui/ToolkitTestSupport.h"

namespace platform::ui {
namespace {

using ::testing::ElementsAre;

class ClickTest : public ToolkitTest {};

TEST_F(ClickTest, IntervalDropsAClickTooSoonAfterTheLastAcceptedOne) {
  auto btn = Add<Button>("Btn", 0, 0, 100, 50);
  btn->SetClickInterval(500);
  std::vector<int64_t> heard;
  int64_t now = 0;
  btn->AddClick([&] { heard.push_back(now); });
  for (int64_t at : {0, 300, 600}) {
    // The listener records this copy of the time, so heard holds the moments of the accepted
    // clicks.
    now = at;
    AtMs(at);
    // Click reports true even for the click the gate drops, so its result does not tell whether a
    // listener ran.
    ASSERT_TRUE(TestDriver::Click("Btn"));
  }
  // With an interval of 500, the click at 300 is dropped. The one at 600 passes because it is
  // measured from 0, not from the dropped click.
  EXPECT_THAT(heard, ElementsAre(0, 600));
  EXPECT_EQ(log_->Count("点击间隔太短，忽略 300ms"), 1);
  EXPECT_EQ(log_->Count("点击间隔太短"), 1);
  // 600 was accepted: it is the new reference, so 900 is dropped too.
  AtMs(900);
  TestDriver::Click("Btn");
  EXPECT_EQ(heard.size(), 2u);
  EXPECT_EQ(log_->Count("忽略 300ms"), 2);
}

TEST_F(ClickTest, GlobalIntervalReachesOnlyWidgetsMadeAfterwards) {
  auto before = Add<Button>("Before", 0, 0, 100, 50);
  // A widget takes the global interval when it is made, so the order of these three statements is
  // the point of the test.
  tk().settings().uiClickInterval = 1000;
  auto after = Add<Button>("After", 0, 100, 100, 50);
  EXPECT_EQ(before->clickInterval(), 0);
  EXPECT_EQ(after->clickInterval(), 1000);
  int clicksBefore = 0, clicksAfter = 0;
  before->AddClick([&] { ++clicksBefore; });
  after->AddClick([&] { ++clicksAfter; });
  for (int64_t at : {0, 10, 20}) {
    AtMs(at);
    TestDriver::Click("Before");
    TestDriver::Click("After");
  }
  EXPECT_EQ(clicksBefore, 3);  // interval 0: no gate
  // The click at 0 is accepted; those at 10 and 20 fall within its 1000 ms.
  EXPECT_EQ(clicksAfter, 1);
}

TEST_F(ClickTest, ListenerMayDisposeItsWidgetOrItsParentDuringTheClick) {
  auto panel = Add<Container>("Panel", 0, 0, 400, 400);
  auto btn = Add<Button>("Btn", 10, 10, 100, 50, panel.get());
  std::vector<std::string> calls;
  btn->AddClick([&] {
    calls.push_back("first");
    panel->Dispose();  // the whole view goes while its button dispatches
  });
  btn->AddClick([&] { calls.push_back("second"); });
  panel->AddClick([&] { calls.push_back("panel"); });
  std::weak_ptr<Widget> watch = btn;
  // The test now holds the button only weakly, so once the panel is disposed nothing here keeps it
  // alive for the rest of the dispatch.
  btn.reset();
  ASSERT_TRUE(TestDriver::Click("Panel/Btn"));
  // Disposing cleared the other listeners and cut the bubbling; nothing ran on a dead widget.
  EXPECT_THAT(calls, ElementsAre("first"));
  EXPECT_TRUE(panel->disposed());
  EXPECT_EQ(tk().root().numChildren(), 0u);
  panel.reset();
  // Checked after the panel is released too, so a reference left behind by the dispatch would show
  // up here.
  EXPECT_TRUE(watch.expired());
}

TEST_F(ClickTest, ClickBubblesUpAndAFailingListenerIsLogged) {
  auto panel = Add<Container>("Panel", 0, 0, 400, 400);
  auto btn = Add<Button>("Btn", 10, 10, 100, 50, panel.get());
  std::vector<std::string> calls;
  // Added first on purpose: the exception must stop neither the button's next listener nor the
  // bubbling to the panel.
  btn->AddClick([] { throw std::runtime_error("handler broke"); });
  btn->AddClick([&] { calls.push_back("btn"); });
  panel->AddClick([&] { calls.push_back("panel"); });
  ASSERT_TRUE(TestDriver::Click("Panel/Btn"));
  EXPECT_THAT(calls, ElementsAre("btn", "panel"));
  EXPECT_EQ(log_->Count("handler broke"), 1);
}

TEST_F(ClickTest, SetReplacesAndClearRemovesEvenDuringTheDispatch) {
  auto btn = Add<Button>("Btn", 0, 0, 100, 50);
  std::vector<std::string> calls;
  btn->SetClick([&] { calls.push_back("old"); });
  // Replaces the listener above, so "old" is never heard. It then clears the list it is being
  // called from.
  btn->SetClick([&] {
    calls.push_back("new");
    btn->ClearClick();
  });
  btn->AddClick([&] { calls.push_back("later"); });  // cleared by the first before its turn
  TestDriver::Click("Btn");
  // The second click finds no listeners, which shows that the clearing outlasts the dispatch.
  TestDriver::Click("Btn");
  EXPECT_THAT(calls, ElementsAre("new"));
}

}  // namespace
}  // namespace platform::ui
