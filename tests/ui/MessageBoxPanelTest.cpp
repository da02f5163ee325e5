/*
 * Checks the message box, whose look and behaviour come from a list of data items: title, message,
 * OK text, Cancel text, the two actions and an optional seventh flag that says whether a click
 * closes the box. Tests show a box through the manager, click a button by path, then compare the
 * recorded calls and whether the box is still open. The flag stays in the panel from one show to
 * the next, so the order of shows matters and some tests restart to clear it. The last tests reach
 * the same box through the error confirm of AppMgr and the manager's pop-up helpers.
 */
#include "ui/MessageBoxPanel.h"

#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "core/AppMgr.h"
#include "core/InitLang.h"
#include "platform/Json.h"
#include "platform/Resources.h"
#include "platform/ui/TestDriver.h"
#include "ui/UiTestSupport.h"

namespace AppEntry {
namespace {

using platform::ui::TestDriver;
using ::testing::ElementsAre;

class MessageBoxPanelTest : public UiTest {
 protected:
  // A box whose buttons record into calls_ under `tag`.
  UIData Box(const std::string& tag, std::any okText, std::any cancelText,
             std::optional<bool> closeSelf = {}) {
    // The order of the items is the contract with the panel. The texts are passed as std::any so
    // that a test can also hand in null, and each action copies its tag but refers to the fixture
    // for calls_.
    UIData data{"Tips",
                "Message " + tag,
                std::move(okText),
                std::move(cancelText),
                PopupAction([this, tag] { calls_.push_back(tag + " ok"); }),
                PopupAction([this, tag] { calls_.push_back(tag + " cancel"); })};
    // Left out when not given, because a missing flag and a false one mean different things to the
    // panel.
    if (closeSelf) data.push_back(*closeSelf);
    return data;
  }
  bool Open() const { return AppUIMgr::Instance().ExistUI(UIName::MessageBoxPanel); }
  static std::string At(const char* child) { return std::string(kBox) + "/" + child; }
  // Holds the actions in the order they ran, so a test can tell which box's action ran, and that
  // no other did.
  std::vector<std::string> calls_;
};

TEST_F(MessageBoxPanelTest, LayoutsFollowTheButtonTexts) {
  struct Case {
    std::any ok, cancel;
    int page;
    bool okShown, cancelShown;
  };
  // The Cancel text alone picks the page: empty gives 1, anything else 0. The OK text only decides
  // whether its button shows, so an empty OK with a "Cancel" gives page 0 without an OK button.
  const Case cases[] = {
      {std::string("Retry"), std::string("Cancel"), 0, true, true},
      {std::string("Ok"), std::string(""), 1, true, false},
      {std::string(""), std::string("Cancel"), 0, false, true},
      {std::string(""), std::string(""), 1, false, false},
      {nullptr, nullptr, 1, false, false},  // null texts read as empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << " ok " << c.okShown << " cancel "
                                    << c.cancelShown);
    mgr().ShowUI(UIName::MessageBoxPanel, Box("b", c.ok, c.cancel));
    ASSERT_TRUE(Open());
    EXPECT_EQ(TestDriver::Page(kBox, "CtrlMsgBoxType"), c.page);
    EXPECT_EQ(TestDriver::Visible(At("BtnOK")), c.okShown);
    EXPECT_EQ(TestDriver::Visible(At("BtnCancel")), c.cancelShown);
    // The cast would throw for the null case; there the button is hidden, so the cast is not
    // reached.
    if (c.okShown) {
      EXPECT_EQ(TestDriver::Text(At("BtnOK")), std::any_cast<std::string>(c.ok));
    }
    if (c.cancelShown) {
      EXPECT_EQ(TestDriver::Text(At("BtnCancel")), std::any_cast<std::string>(c.cancel));
    }
    // The title is wrapped in a colour tag, while the message is set as it was given.
    EXPECT_EQ(TestDriver::Text(At("TxtTiltle")), "[color=#fffffe]Tips[/color]");
    EXPECT_EQ(TestDriver::PlainText(At("TxtTiltle")), "Tips");
    EXPECT_EQ(TestDriver::Text(At("TxtInfo")), "Message b");
  }
  // A box without buttons stays until the next show or close.
  Frames(10);
  EXPECT_TRUE(Open());
  mgr().CloseUI(UIName::MessageBoxPanel);
  EXPECT_FALSE(Open());
  EXPECT_TRUE(calls_.empty());
}

TEST_F(MessageBoxPanelTest, EachButtonClosesTheBoxFirstUnlessCloseSelfIsOff) {
  struct Case {
    std::optional<bool> closeSelf;
    const char* button;
    bool staysOpen;
    const char* call;
  };
  const Case cases[] = {
      {std::nullopt, "BtnOK", false, "b ok"}, {std::nullopt, "BtnCancel", false, "b cancel"},
      {true, "BtnOK", false, "b ok"},         {true, "BtnCancel", false, "b cancel"},
      {false, "BtnOK", true, "b ok"},         {false, "BtnCancel", true, "b cancel"},
  };
  for (const Case& c : cases) {
    // Prints -1 when no flag is given, otherwise 1 or 0.
    SCOPED_TRACE(testing::Message() << c.button << " closeSelf "
                                    << (c.closeSelf ? *c.closeSelf ? 1 : 0 : -1));
    Restart(720, 1280);  // the flag is sticky: every case from a fresh panel
    calls_.clear();
    bool sawClosed = false;
    UIData data = Box("b", std::string("Ok"), std::string("Cancel"), c.closeSelf);
    // Wraps an action so that it first notes whether the box is already gone and then runs the
    // original, which it holds by copy.
    auto record = [this, &sawClosed](PopupAction inner) {
      return PopupAction([this, &sawClosed, inner] {
        sawClosed = !Open();  // what the action sees when it runs
        inner();
      });
    };
    // Items 4 and 5 are the OK and the Cancel action.
    data[4] = record(std::any_cast<PopupAction>(data[4]));
    data[5] = record(std::any_cast<PopupAction>(data[5]));
    mgr().ShowUI(UIName::MessageBoxPanel, data);
    ASSERT_TRUE(TestDriver::Click(At(c.button)));
    EXPECT_THAT(calls_, ElementsAre(c.call));
    EXPECT_EQ(Open(), c.staysOpen);
    // If the box closes at all, it does so before the action runs, not after it.
    EXPECT_EQ(sawClosed, !c.staysOpen);
  }
}

TEST_F(MessageBoxPanelTest, CloseSelfKeepsItsLastGivenValue) {
  struct Step {
    std::optional<bool> closeSelf;
    bool staysOpen;
  };
  // Traced: the panel starts out closing itself, false makes the box stay, the next two shows give
  // no flag and still stay, true makes it close again, and the last show keeps that.
  const Step steps[] = {{std::nullopt, false}, {false, true}, {std::nullopt, true},
                        {std::nullopt, true},  {true, false}, {std::nullopt, false}};
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(n++);
    calls_.clear();
    mgr().ShowUI(UIName::MessageBoxPanel, Box("s", std::string("Ok"), std::string(""), s.closeSelf));
    ASSERT_TRUE(TestDriver::Click(At("BtnOK")));
    EXPECT_THAT(calls_, ElementsAre("s ok"));  // the action runs either way
    EXPECT_EQ(Open(), s.staysOpen);
  }
}

TEST_F(MessageBoxPanelTest, AnActionMayOpenTheNextBoxAtOnce) {
  for (bool closeSelf : {true, false}) {
    SCOPED_TRACE(closeSelf);
    Restart(720, 1280);
    calls_.clear();
    UIData first = Box("first", std::string("Next"), std::string(""), closeSelf);
    // Replaces the OK action, so the second show runs while the first box's click is still being
    // handled.
    first[4] = PopupAction([this] {
      calls_.push_back("first ok");
      mgr().ShowUI(UIName::MessageBoxPanel, Box("second", std::string("Done"), std::string("Back")));
    });
    mgr().ShowUI(UIName::MessageBoxPanel, first);
    // Weak, so that the test itself does not keep the first view alive.
    std::weak_ptr<platform::ui::Container> firstView = mgr().GetUI(UIName::MessageBoxPanel)->ObjUI;
    ASSERT_TRUE(TestDriver::Click(At("BtnOK")));
    ASSERT_TRUE(Open());
    // The first view must be gone whether its box closed itself before the action or was replaced
    // by the second show.
    EXPECT_TRUE(firstView.expired());
    EXPECT_EQ(mgr().GetLayerNormal()->numChildren(), 1u);
    EXPECT_EQ(TestDriver::Text(At("TxtInfo")), "Message second");
    EXPECT_EQ(TestDriver::Page(kBox, "CtrlMsgBoxType"), 0);
    // The second box has its own actions; a six-item show keeps the flag the first gave.
    ASSERT_TRUE(TestDriver::Click(At("BtnCancel")));
    EXPECT_THAT(calls_, ElementsAre("first ok", "second cancel"));
    // With false given by the first box, the second one stays open after its Cancel; with true it
    // closes.
    EXPECT_EQ(Open(), !closeSelf);
  }
}

TEST_F(MessageBoxPanelTest, ANewShowReplacesAnOpenBox) {
  mgr().ShowUI(UIName::MessageBoxPanel, Box("old", std::string("Ok"), std::string("Cancel")));
  mgr().ShowUI(UIName::MessageBoxPanel, Box("new", std::string("Go"), std::string("")));
  // One child means that the second show took the place of the first box instead of stacking on
  // it.
  EXPECT_EQ(mgr().GetLayerNormal()->numChildren(), 1u);
  EXPECT_EQ(TestDriver::Text(At("BtnOK")), "Go");
  EXPECT_EQ(TestDriver::Page(kBox, "CtrlMsgBoxType"), 1);
  TestDriver::Click(At("BtnOK"));
  // The old actions go with the old box; only the new one is recorded.
  EXPECT_THAT(calls_, ElementsAre("new ok"));
}

TEST_F(MessageBoxPanelTest, FewerThanSixItemsAreRefusedAndLeaveAnOpenBoxAlone) {
  // Five items, the Cancel action being left out: nothing opens and the log names the count.
  mgr().ShowUI(UIName::MessageBoxPanel, UIData{"Tips", "short", "Ok", "", PopupAction()});
  EXPECT_FALSE(Open());
  EXPECT_EQ(log_->Count("MessageBoxPanel: a box needs 6 data items, got 5"), 1);
  mgr().ShowUI(UIName::MessageBoxPanel, Box("b", std::string("Ok"), std::string("")));
  // No data at all is refused as well, before the open box is touched, so its message stays.
  mgr().ShowUI(UIName::MessageBoxPanel);
  EXPECT_TRUE(Open());
  EXPECT_EQ(TestDriver::Text(At("TxtInfo")), "Message b");
  // Items of a wrong type read as absent, with an error, but the box still shows.
  mgr().ShowUI(UIName::MessageBoxPanel, UIData{42, "m", "Ok", "", 7, nullptr});
  EXPECT_TRUE(Open());
  // The 42 is not a text, so the title is empty rather than "42".
  EXPECT_EQ(TestDriver::PlainText(At("TxtTiltle")), "");
  EXPECT_EQ(log_->Count("UI data item 0 is not a text"), 1);
  EXPECT_EQ(log_->Count("UI data item 4 is not an action"), 1);
  // Item 4 was no action, so the click has nothing to run but still closes the box.
  TestDriver::Click(At("BtnOK"));
  EXPECT_FALSE(Open());
}

TEST_F(MessageBoxPanelTest, ErrorConfirmRetriesOrQuits) {
  AppMgr* app = AppMgr::Instance().get();
  int retries = 0;
  // The third argument is the retry action, run by the first button; the second button asks the
  // application to quit.
  app->ShowErrorConfirm("Network", "No answer", [&] { ++retries; });
  EXPECT_EQ(TestDriver::Text(At("BtnOK")), "Retry");
  EXPECT_EQ(TestDriver::Text(At("BtnCancel")), "Cancel");
  TestDriver::Click(At("BtnOK"));
  EXPECT_EQ(retries, 1);
  EXPECT_FALSE(engine().app().quitRequested());
  // The first click closed the box, so the question has to be asked again for the Cancel path.
  app->ShowErrorConfirm("Network", "No answer", [&] { ++retries; });
  TestDriver::Click(At("BtnCancel"));
  // Still 1: Cancel must quit without trying again.
  EXPECT_EQ(retries, 1);
  EXPECT_TRUE(engine().app().quitRequested());
  EXPECT_FALSE(Open());
}

TEST_F(MessageBoxPanelTest, ErrorConfirmQuitsAlsoOnceTheManagerIsGone) {
  AppMgr* app = AppMgr::Instance().get();
  int retries = 0;
  app->ShowErrorConfirm("Network", "No answer", [&] { ++retries; });
  // The object is gone only after the next frame, which is why one frame runs before the instance
  // is checked.
  engine().Destroy(&app->gameObject());
  Frames(1);
  ASSERT_FALSE(AppMgr::Instance());
  // The box outlives the manager that opened it, so its Cancel action must not depend on that
  // manager to request the quit.
  ASSERT_TRUE(TestDriver::Click(At("BtnCancel")));
  EXPECT_TRUE(engine().app().quitRequested());
  EXPECT_EQ(retries, 0);
}

TEST_F(MessageBoxPanelTest, ErrorConfirmTextsAreInTheStartUpLanguage) {
  // The setting has to be stored before Init, which chooses the language from it.
  engine().prefs().SetString("gameLanguage", "10");  // French
  InitLang& lang = InitLang::Instance();
  lang.Init();
  auto french = platform::ParseJson(*platform::Resources::LoadText("InitLang/InitLang_FR"));
  ASSERT_TRUE(french && french->is_object());
  auto text = [&](const char* key) { return (*french)[key].get<std::string>(); };
  // Guards the test itself: if the French texts equalled the English ones, the checks below would
  // pass without any translation.
  ASSERT_NE(text("Retry"), "Retry");
  ASSERT_NE(text("Cancel"), "Cancel");

  // The title and message come localised from the caller; the buttons are the box's own.
  AppMgr::Instance()->ShowErrorConfirm(lang.Lang("Tips"), lang.Lang("NetNotReachable"), [] {});
  EXPECT_EQ(TestDriver::PlainText(At("TxtTiltle")), text("Tips"));
  EXPECT_EQ(TestDriver::Text(At("TxtInfo")), text("NetNotReachable"));
  EXPECT_EQ(TestDriver::Text(At("BtnOK")), text("Retry"));
  EXPECT_EQ(TestDriver::Text(At("BtnCancel")), text("Cancel"));
  EXPECT_EQ(TestDriver::Page(kBox, "CtrlMsgBoxType"), 0);
}

TEST_F(MessageBoxPanelTest, GameCodeBoxes) {
  // The last argument is the close-self flag, so this call gives seven items' worth of data.
  mgr().OnPopUpMessageBox(
      "T", "one", "Ok", [this] { calls_.push_back("one"); }, false);
  EXPECT_EQ(TestDriver::Page(kBox, "CtrlMsgBoxType"), 1);
  TestDriver::Click(At("BtnOK"));
  EXPECT_TRUE(Open());  // its close-self flag was false
  // The first box is still open here and is replaced. This form takes two texts and two actions,
  // and only the clicked button's action may run.
  mgr().OnPopUpMessageBoxTwo(
      "T", "two", "Yes", "No", [this] { calls_.push_back("yes"); }, [this] { calls_.push_back("no"); });
  TestDriver::Click(At("BtnCancel"));
  EXPECT_THAT(calls_, ElementsAre("one", "no"));
  EXPECT_TRUE(Open());  // still false: the two-button form gives no flag
}

}  // namespace
}  // namespace AppEntry
