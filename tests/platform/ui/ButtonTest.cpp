/*
 * Clicks buttons through TestDriver and checks what a click sets off: the sound, the change of
 * selection or controller page, and the listeners. The fixture's playSound hook writes each id to
 * two lists, sounds_ for the ids alone and order_ for their place among the listener calls. Where
 * the click interval matters, AtMs sets the time before the click.
 */
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "platform/ui/TestDriver.h"
#include "platform/ui/ToolkitTestSupport.h"

namespace platform::ui {
namespace {

using ::testing::ElementsAre;

class ButtonTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    tk().hooks().playSound = [this](int id) {
      order_.push_back("sound " + std::to_string(id));
      sounds_.push_back(id);
    };
  }
  std::vector<int> sounds_;
  std::vector<std::string> order_;
};

TEST_F(ButtonTest, OnlyADecimal32BitSoundTextReachesThePlaySoundHook) {
  struct Case {
    const char* sound;
    std::vector<int> played;
  };
  // The whole text must be a number that fits an int: 2147483647 passes and 2147483648, one more,
  // does not. Spaces, a plus sign and a hex prefix are refused rather than skipped or partly read.
  const Case cases[] = {
      {"12", {12}},
      {"-7", {-7}},
      {"2147483647", {2147483647}},
      {"ui://Start/Click", {}},  // a clip address plays the clip, not a sound id
      {"", {}},
      {" 12", {}},
      {"12 ", {}},
      {"+12", {}},
      {"2147483648", {}},
      {"0x0C", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sound);
    // Without this the 12 of the first case would still be in the list when the next one is
    // compared.
    sounds_.clear();
    auto btn = Add<Button>("Btn", 0, 0, 100, 50);
    btn->SetSound(c.sound);
    ASSERT_TRUE(TestDriver::Click("Btn"));
    EXPECT_EQ(sounds_, c.played);
    // Every case adds its button under the same name, so the old one goes before the next click
    // looks it up.
    btn->Dispose();
  }
  // This list gathers over all the cases, so it also shows that none of the refused texts was
  // played as a clip.
  EXPECT_THAT(tk().playedClips(), ElementsAre("ui://Start/Click"));
}

TEST_F(ButtonTest, SoundComesBeforeTheToggleAndTheListeners) {
  auto check = Add<Button>("Check", 0, 0, 100, 50);
  check->SetMode(ButtonMode::Check);
  check->SetSound("3");
  // The listener reads selected() while it runs, so its text shows whether the toggle had already
  // happened.
  check->AddClick(
      [&] { order_.push_back(check->selected() ? "listener sees selected" : "listener sees off"); });
  TestDriver::Click("Check");
  TestDriver::Click("Check");
  EXPECT_THAT(order_, ElementsAre("sound 3", "listener sees selected", "sound 3", "listener sees off"));
}

TEST_F(ButtonTest, RadioSelectsItsPageOfTheParentsController) {
  auto panel = Add<Container>("Panel", 0, 0, 400, 400);
  panel->AddController(std::make_shared<Controller>("Tabs", std::vector<std::string>{"A", "B", "C"}));
  auto b = Add<Button>("TabC", 0, 0, 100, 50, panel.get());
  b->SetMode(ButtonMode::Radio);
  b->SetRelatedPage("Tabs", 2);
  TestDriver::Click("Panel/TabC");
  // Pages count from 0, so 2 is "C". The controller sits on the panel, and the button finds it
  // there by name.
  EXPECT_EQ(TestDriver::Page("Panel", "Tabs"), 2);
  EXPECT_TRUE(b->selected());
}

TEST_F(ButtonTest, NoHookNoSoundAndADroppedClickPlaysNothing) {
  auto btn = Add<Button>("Btn", 0, 0, 100, 50);
  btn->SetSound("12");
  btn->SetClickInterval(500);
  AtMs(0);
  TestDriver::Click("Btn");
  AtMs(100);
  TestDriver::Click("Btn");  // dropped by the gate: no sound either
  EXPECT_THAT(sounds_, ElementsAre(12));
  // At 1000 the interval of 500 since the click at 0 has passed, so the click is accepted and the
  // silence comes from the empty hook alone.
  tk().hooks().playSound = nullptr;
  AtMs(1000);
  EXPECT_TRUE(TestDriver::Click("Btn"));
  EXPECT_THAT(sounds_, ElementsAre(12));
  EXPECT_THAT(order_, ElementsAre("sound 12"));
}

}  // namespace
}  // namespace platform::ui
