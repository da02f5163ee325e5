/*
 * Raises events on AppEventMgr, or clicks buttons, and reads the resulting texts, visibility and
 * controller pages back from the live view through TestDriver. The fixture puts fixed language and
 * version values in place before a test shows HotUpdatePanel, so the expected texts can be written
 * out in full. The event bus, the global locale and IS_AB_MODE are state shared beyond one test,
 * which is why listener counts are compared before and after and changed values are put back. The
 * last test needs no view: it calls the static progress formatter directly.
 */
#include "ui/HotUpdatePanel.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <limits>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "bundles/ResMgr.h"
#include "core/AppEventMgr.h"
#include "core/AppMgr.h"
#include "core/AppUtil.h"
#include "core/InitLang.h"
#include "hotupdate/AppUpdatePatchMgr.h"
#include "hotupdate/BundleUpdate.h"
#include "platform/SdkRecorder.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Toolkit.h"
#include "ui/UiTestSupport.h"

namespace AppEntry {
namespace {

using platform::ui::TestDriver;

constexpr const char* kStart = "InitLayerNormal/StartPanel";
// Joins a child path below the start panel with "/", so At("ListButton/BtnRepair") reaches a
// button nested in a list.
std::string At(const std::string& child) {
  return std::string(kStart) + "/" + child;
}
const std::string kRepair = At("ListButton/BtnRepair");
const std::string kService = At("ListButton/BtnService");
// The toast lives in a panel on the top layer, not below kStart, so its path is written whole
// instead of going through At().
const std::string kTips = "InitLayerTop/StartTopPanel/WidgetTips";

// Every event id the panel listens to.
const AppEventType kEvents[] = {AppEventType::UpdateLocalResVer,     AppEventType::UpdateProgressTxt,
                                AppEventType::UpdateProgressValue,   AppEventType::CompleteVerUpdate,
                                AppEventType::RepairLocalResDone,    AppEventType::StartUpdatePatch,
                                AppEventType::LoadGameInitResStart,  AppEventType::StartDownloadRes,
                                AppEventType::ShowNetworkWaitingAni, AppEventType::HideNetworkWaitingAni,
                                AppEventType::GetClusterInfoFinish};

class HotUpdatePanelTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    InitLang::Instance().Init();  // English on the default engine
    DezezOvuridIrived::BundleUpdate::localAppVer("1.2.3");
    DezezOvuridIrived::BundleUpdate::localVerCode("45");
    DezezOvuridIrived::BundleUpdate::localResVer("1.2.3.9");
  }
  AppEventMgr& bus() { return AppEventMgr::Instance(); }
  // One count per id, in the order of kEvents, so two snapshots compare element by element with
  // ==. An event the panel starts to listen to has to be added to kEvents, or a listener left
  // behind on it goes unnoticed here.
  std::vector<size_t> ListenerCounts() {
    std::vector<size_t> counts;
    for (AppEventType id : kEvents)
      counts.push_back(bus().ListenerCount(id));
    return counts;
  }
};

// A decimal separator of ',' for whatever formats through the C++ locale.
struct CommaPunct : std::numpunct<char> {
  // The swapped separators, with "\3" for groups of three digits, make a C++ stream print 1234.5
  // as "1.234,5". Progress text that followed the global locale would then read "50,00%" and fail
  // its row.
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

// Table test: a row raises one event and lists only what that event is expected to set. The whole
// table runs twice, the second time under the comma locale, with the same expected texts.
TEST_F(HotUpdatePanelTest, EventsSetTextsVisibilityAndPages) {
  // An empty optional means "not checked". This differs from text "", which is compared and
  // demands an empty field, as the "download res" row does for TxtUncompress.
  struct Expect {
    std::string path;
    std::optional<std::string> text;
    std::optional<bool> visible;
  };
  struct Case {
    const char* name;
    std::function<void(AppEventMgr&)> raise;
    std::vector<Expect> expect;
    // The defaults let rows leave the pages out. A row that checks only the login page needs {} in
    // this place first: "start patch" has {} for its expectations, {} here, then 0 for loginPage.
    std::optional<int> checkVersionPage = {};
    std::optional<int> loginPage = {};
  };
  // The value is captured by copy because the returned function runs later, when this call's
  // parameter is gone.
  auto progress = [](float v) {
    return [v](AppEventMgr& b) { b.TriggerEvent(AppEventType::UpdateProgressValue, v); };
  };
  auto plain = [](AppEventType id) { return [id](AppEventMgr& b) { b.TriggerEvent(id); }; };
  // NaN compares false with everything, so a clamp made of plain < and > tests would let it
  // through. The table expects it to show as 0.00%.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The progress rows cover rounding and clamping: 0.123456 is 12.3456 percent and shows as
  // "12.35%", 1.7 is held at "100.00%" and -0.2 at "0.00%".
  const std::vector<Case> cases = {
      {"res ver",
       plain(AppEventType::UpdateLocalResVer),
       {{At("TxtAppVer"), "App version: 1.2.3(45)", {}}, {At("TxtResVer"), "Resource version: 1.2.3.9", {}}}},
      {"text",
       [](AppEventMgr& b) { b.TriggerEvent(AppEventType::UpdateProgressTxt, "Downloading 3/9"); },
       {{At("TxtUncompress"), "Downloading 3/9", {}}}},
      {"progress 0", progress(0), {{At("TxtProgress"), "0.00%", true}, {At("ProgressValue"), {}, true}}},
      {"progress 0.5", progress(0.5f), {{At("TxtProgress"), "50.00%", true}}},
      {"progress 0.123456", progress(0.123456f), {{At("TxtProgress"), "12.35%", true}}},
      {"progress 1", progress(1), {{At("TxtProgress"), "100.00%", true}}},
      {"progress NaN", progress(nan), {{At("TxtProgress"), "0.00%", true}}},
      {"progress 1.7", progress(1.7f), {{At("TxtProgress"), "100.00%", true}}},
      {"progress -0.2", progress(-0.2f), {{At("TxtProgress"), "0.00%", true}}},
      {"start patch", plain(AppEventType::StartUpdatePatch), {}, {}, 0},
      {"repair done", plain(AppEventType::RepairLocalResDone), {{kRepair, {}, true}}, 1},
      {"download res",
       plain(AppEventType::StartDownloadRes),
       {{At("TxtUncompress"), "", true},
        {At("TxtProgress"), "0.00%", true},
        {At("ProgressValue"), {}, true}}},
      {"ver update",
       plain(AppEventType::CompleteVerUpdate),
       {{At("TxtAppVer"), "App version: 1.2.3(45)", {}},
        {kRepair, {}, true},
        {At("TxtUncompress"), "", {}},
        {At("TxtProgress"), {}, false},
        {At("ProgressValue"), {}, false}}},
      {"ver update, resources outside bundles",
       [](AppEventMgr& b) {
         // The flag is global, so it is turned off just for this one event and turned on again
         // before the expectations are read. The row relies on the handler reading it during
         // TriggerEvent; the repair button is then hidden, while the row above expects it visible.
         DezezOvuridIrived::ResMgr::IS_AB_MODE = false;
         b.TriggerEvent(AppEventType::CompleteVerUpdate);
         DezezOvuridIrived::ResMgr::IS_AB_MODE = true;
       },
       {{At("TxtAppVer"), "App version: 1.2.3(45)", {}}, {kRepair, {}, false}}},
      {"load init res",
       plain(AppEventType::LoadGameInitResStart),
       {{At("ListButton"), {}, true}, {At("TxtUncompress"), "Loading...", true}}},
      {"waiting on", plain(AppEventType::ShowNetworkWaitingAni), {{At("ImgLoading"), {}, true}}},
      {"waiting off", plain(AppEventType::HideNetworkWaitingAni), {{At("ImgLoading"), {}, false}}},
  };
  for (bool comma : {false, true}) {
    // The locale takes over the new facet and deletes it with its last copy, so no delete belongs
    // here. std::locale::global returns the previous locale, which is kept to be put back after
    // the pass.
    std::locale old = std::locale::global(comma ? std::locale(std::locale::classic(), new CommaPunct)
                                                : std::locale::classic());
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (comma ? " (comma locale)" : ""));
      mgr().ShowUI(UIName::HotUpdatePanel);
      c.raise(bus());
      for (const Expect& e : c.expect) {
        // ASSERT rather than EXPECT: the visibility check below dereferences the found object.
        ASSERT_TRUE(TestDriver::Find(e.path)) << e.path;
        if (e.text) {
          EXPECT_EQ(TestDriver::Text(e.path), *e.text) << e.path;
        }
        if (e.visible) {
          EXPECT_EQ(TestDriver::Find(e.path)->visible(), *e.visible) << e.path;
        }
      }
      if (c.checkVersionPage) {
        EXPECT_EQ(TestDriver::Page(kStart, "CtrlCheckVersion"), *c.checkVersionPage);
      }
      if (c.loginPage) {
        EXPECT_EQ(TestDriver::Page(kStart, "cLogin"), *c.loginPage);
      }
    }
    std::locale::global(old);
  }
}

TEST_F(HotUpdatePanelTest, FreshViewShowsTheInitialState) {
  mgr().ShowUI(UIName::HotUpdatePanel);
  EXPECT_EQ(TestDriver::Text(At("TxtUncompress")), "Initializing...");
  EXPECT_EQ(TestDriver::Text(At("TxtProgress")), "0.00%");
  EXPECT_EQ(TestDriver::Text(kRepair), "Repair");
  EXPECT_EQ(TestDriver::Text(At("ListButton/BtnNetwork")), "Network check");
  EXPECT_FALSE(TestDriver::Find(kService)->visible());
  EXPECT_FALSE(TestDriver::Find(At("ListButton/BtnAccountSwitch"))->visible());
  EXPECT_EQ(TestDriver::Page(kStart, "CtrlCheckVersion"), 0);
  EXPECT_FALSE(TestDriver::Visible(kTips));
  int appStarts = 0;
  // Adds 1 for a call whose argument list is exactly "AppStart" and 0 for others, so further
  // AppsFlyer calls don't disturb the count; showing the panel has to send it once.
  for (const platform::SdkCall& c : platform::SdkRecorder::Get().Calls("AppsFlyer"))
    appStarts += c.args == std::vector<std::string>{"AppStart"};
  EXPECT_EQ(appStarts, 1);
}

TEST_F(HotUpdatePanelTest, ClusterInfoShowsServiceUnlessReviewOrFlaggedPlatform) {
  mgr().ShowUI(UIName::HotUpdatePanel);
  // The flag alone changes nothing on screen in this test; the event is raised after both settings
  // because its handler is what sets the button's visibility.
  AppMgr::Instance()->IsVerifyServer = true;
  bus().TriggerEvent(AppEventType::GetClusterInfoFinish);
  EXPECT_FALSE(TestDriver::Find(kService)->visible());
  AppMgr::Instance()->IsVerifyServer = false;
  bus().TriggerEvent(AppEventType::GetClusterInfoFinish);
  // The demo build's flag table holds IS_OVRA_PLATFORM, which keeps the button hidden too.
  EXPECT_EQ(TestDriver::Find(kService)->visible(), !AppUtil::IsOvraPlatform());
}

TEST_F(HotUpdatePanelTest, AfterCloseNoEventChangesAnythingAndListenersAreGone) {
  // Taken before the panel is shown, so the later comparison also holds when something else
  // already listens to one of these events.
  const std::vector<size_t> before = ListenerCounts();
  mgr().ShowUI(UIName::HotUpdatePanel);
  EXPECT_NE(ListenerCounts(), before);
  // The field is fetched while the view is open, so its text can be read after the close without a
  // path lookup. It still has to say "0.00%" then, although 0.5 was raised.
  auto view = TestDriver::FindAs<platform::ui::Container>(kStart);
  auto progressText = view->GetChildAs<platform::ui::TextField>("TxtProgress");
  // Leaves a toast running when the panel closes, to prove that its pending end does no harm
  // later.
  mgr().ShowSystemMsg("one");
  mgr().CloseUI(UIName::HotUpdatePanel);
  EXPECT_EQ(ListenerCounts(), before);

  bus().TriggerEvent(AppEventType::UpdateProgressValue, 0.5f);
  bus().TriggerEvent(AppEventType::UpdateProgressTxt, "late");
  for (AppEventType id : kEvents)
    bus().TriggerEvent(id);
  EXPECT_EQ(progressText->text(), "0.00%");
  EXPECT_FALSE(TestDriver::Find(kTips));
  Frames(120);  // the toast's run would have ended here
  mgr().ShowSystemMsg("after close");
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);

  // A second show binds one set of listeners again, not two.
  mgr().ShowUI(UIName::HotUpdatePanel);
  // Shown twice but closed once: if the second show had added another set of listeners, one set
  // would remain and the counts would differ from before.
  mgr().ShowUI(UIName::HotUpdatePanel);
  mgr().CloseUI(UIName::HotUpdatePanel);
  EXPECT_EQ(ListenerCounts(), before);
}

TEST_F(HotUpdatePanelTest, RepairQuestionCancelAndOk) {
  ComponentSingleton<AppUpdatePatchMgr>::CreateInstance(false, nullptr, "UpdateMgr");
  mgr().ShowUI(UIName::HotUpdatePanel);
  bus().TriggerEvent(AppEventType::RepairLocalResDone);
  ASSERT_EQ(TestDriver::Page(kStart, "CtrlCheckVersion"), 1);

  // Asking the question already hides the button and moves the page from 1 to 0. Cancel brings the
  // button back but leaves the page at 0; only OK requests the quit.
  ASSERT_TRUE(TestDriver::Click(kRepair));
  EXPECT_FALSE(TestDriver::Find(kRepair)->visible());
  EXPECT_EQ(TestDriver::Page(kStart, "CtrlCheckVersion"), 0);
  ASSERT_TRUE(mgr().ExistUI(UIName::MessageBoxPanel));
  EXPECT_EQ(TestDriver::PlainText(std::string(kBox) + "/TxtTiltle"), "Notice");
  EXPECT_EQ(TestDriver::Text(std::string(kBox) + "/BtnOK"), "OK");

  ASSERT_TRUE(TestDriver::Click(std::string(kBox) + "/BtnCancel"));
  EXPECT_FALSE(mgr().ExistUI(UIName::MessageBoxPanel));
  EXPECT_TRUE(TestDriver::Find(kRepair)->visible());
  EXPECT_EQ(TestDriver::Page(kStart, "CtrlCheckVersion"), 0);
  EXPECT_FALSE(engine().app().quitRequested());

  Frames(30);  // past the click gate
  ASSERT_TRUE(TestDriver::Click(kRepair));
  ASSERT_TRUE(TestDriver::Click(std::string(kBox) + "/BtnOK"));
  EXPECT_TRUE(engine().app().quitRequested());
}

TEST_F(HotUpdatePanelTest, SecondToastRestartsAndHidesOnce) {
  mgr().ShowUI(UIName::HotUpdatePanel);
  auto tips = TestDriver::Find(kTips);
  // The toast's length in seconds is read from its transition, and the frame counts below take 30
  // frames as one second, so the test follows a change of the effect's duration.
  const double run = TestDriver::FindAs<platform::ui::Container>(kTips)->GetTransition("EffTip")->duration();
  mgr().ShowSystemMsg("first");
  EXPECT_TRUE(TestDriver::Visible(kTips));
  // With a run of 2 s this is 30 frames. Then come 35 more, 65 after the first toast, past its 60,
  // yet only 35 into the second, so it must still show. The last 30 bring the second to 65 and it
  // must be hidden.
  Frames(static_cast<int>(run * 30 / 2));
  mgr().ShowSystemMsg("second");
  EXPECT_EQ(TestDriver::Text(kTips + "/TexMsg"), "second");
  Frames(static_cast<int>(run * 30 / 2) + 5);  // the first run would have ended by now
  EXPECT_TRUE(tips->visible());
  Frames(static_cast<int>(run * 30 / 2));
  EXPECT_FALSE(tips->visible());
}

// The edges of clamping and rounding: the infinities end at the two limits, 99.9999 percent rounds
// up to "100.00%", and 0.004 percent rounds down to "0.00%".
TEST(HotUpdatePanelFormat, ProgressTextClampsAndKeepsThePoint) {
  EXPECT_EQ(HotUpdatePanel::FormatProgress(std::numeric_limits<float>::infinity()), "100.00%");
  EXPECT_EQ(HotUpdatePanel::FormatProgress(-std::numeric_limits<float>::infinity()), "0.00%");
  EXPECT_EQ(HotUpdatePanel::FormatProgress(0.999999f), "100.00%");
  EXPECT_EQ(HotUpdatePanel::FormatProgress(0.00004f), "0.00%");
}

}  // namespace
}  // namespace AppEntry
