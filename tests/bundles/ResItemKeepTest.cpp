// The keep test, the owner list and the state-transition table of bundle items.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "BundleItemFixture.h"
#include "bundles/ResItem.h"

namespace DezezOvuridIrived {
namespace {

using S = ResItemState;
using testing_support::BundleItemTest;

class ResItemKeepTest : public BundleItemTest {
 protected:
  std::shared_ptr<ResItem> Item(const std::string& name = "ui/panel") {
    return std::make_shared<ResItem>(LocalData(name));
  }
  platform::GameObject* Owner(const std::string& name) { return engine().CreateGameObject(name); }
};

struct KeepCase {
  const char* name;
  bool resident;
  S state;
  bool inQueue;
  double activeAgo;    // seconds before the test; < 0: never active
  const char* owners;  // in order: L live object, D destroyed object, N the text "null"
  bool kept;
  S after;
  size_t ownersAfter;
};

// The clock stands at 4.0 s when the test runs; activity is stamped at 1.0, 1.25 or 1.5 s.
const KeepCase kKeepCases[] = {
    {"ResidentUnloaded", true, S::Unloaded, false, -1, "", true, S::Unloaded, 0},
    {"ResidentIdle", true, S::Loaded, false, -1, "", true, S::Loaded, 0},
    {"UnloadedWithOwner", false, S::Unloaded, false, -1, "L", false, S::Unloaded, 1},
    {"UnloadedDeadOwnerNotPruned", false, S::Unloaded, false, -1, "D", false, S::Unloaded, 1},
    {"LoadedInQueue", false, S::Loaded, true, -1, "D", true, S::Loaded, 1},
    {"UnusedInQueueIsNotProtected", false, S::Unused, true, -1, "", false, S::WillUnload, 0},
    {"LoadingInQueueIsNotProtected", false, S::Loading, true, -1, "", false, S::Loading, 0},
    {"Active2.75sAgo", false, S::Loaded, false, 2.75, "", true, S::Loaded, 0},
    {"Active2.5sAgoPrunesFirst", false, S::Loaded, false, 2.5, "D", true, S::Loaded, 0},
    {"ActiveExactly3sAgo", false, S::Loaded, false, 3.0, "", false, S::Unused, 0},
    {"LiveOwner", false, S::Loaded, false, -1, "L", true, S::Loaded, 1},
    {"DeadOwner", false, S::Unused, false, -1, "D", false, S::WillUnload, 0},
    {"DeadBeforeLive", false, S::Loaded, false, -1, "DL", true, S::Loaded, 2},
    {"LiveBeforeDead", false, S::Loaded, false, -1, "LDD", true, S::Loaded, 1},
    {"NullText", false, S::Loaded, false, -1, "LN", true, S::Loaded, 1},
    {"OnlyNullText", false, S::Loaded, false, -1, "N", false, S::Unused, 0},
    {"IdleLoaded", false, S::Loaded, false, -1, "", false, S::Unused, 0},
    {"IdleUnused", false, S::Unused, false, -1, "", false, S::WillUnload, 0},
    {"IdleWillUnload", false, S::WillUnload, false, -1, "", false, S::WillUnload, 0},
    {"IdleLoadingIsNeverReleased", false, S::Loading, false, -1, "D", false, S::Loading, 0},
};

TEST_F(ResItemKeepTest, KeepMatrix) {
  std::vector<std::shared_ptr<ResItem>> items;
  std::vector<platform::GameObject*> doomed;
  mgr_->AddResidentResSingle("resident");
  // Everything is set up by 1.5 s; the owners marked dead are destroyed in the frames after.
  ClockTo(1.0);
  for (const KeepCase& c : kKeepCases) {
    auto item = Item(c.resident ? "resident" : "ui/panel");
    item->State = c.state;
    item->IsInLoadQueue = c.inQueue;
    for (const char* o = c.owners; *o; ++o) {
      if (*o == 'N') {
        item->AddLifeRef(LifeRef("null"));
        continue;
      }
      platform::GameObject* go = Owner(c.name);
      item->AddLifeRef(LifeRef(go));
      if (*o == 'D') doomed.push_back(go);
    }
    items.push_back(item);
  }
  for (double stamp : {1.0, 1.25, 1.5}) {
    ClockTo(stamp);
    for (size_t i = 0; i < items.size(); ++i)
      if (kKeepCases[i].activeAgo >= 0 && 4.0 - kKeepCases[i].activeAgo == stamp)
        items[i]->UpdateTimeRecord();
  }
  for (auto* go : doomed)
    engine().Destroy(go);
  ClockTo(4.0);
  ASSERT_EQ(engine().time().time, 4.0);

  for (size_t i = 0; i < items.size(); ++i) {
    const KeepCase& c = kKeepCases[i];
    SCOPED_TRACE(c.name);
    ResItem& item = *items[i];
    EXPECT_EQ(item.IsResident, c.resident);
    EXPECT_EQ(item.Check(), c.kept);
    EXPECT_EQ(item.State, c.after);
    EXPECT_EQ(item.IsNilRef(), c.ownersAfter == 0);
    // The owner count is in the second field of the debug line.
    const std::string info = item.DebugInfo();
    const size_t tab = info.find('\t', info.find('\t') + 1);
    EXPECT_EQ(std::stoul(info.substr(tab + 1)), c.ownersAfter) << info;
  }
}

TEST_F(ResItemKeepTest, ProtectionEndsAtExactlyThreeSeconds) {
  auto item = Item();
  item->State = S::Loaded;
  ClockTo(0.25);
  item->UpdateTimeRecord();
  ClockTo(3.0);  // 2.75 s later
  EXPECT_TRUE(item->Check());
  ClockTo(3.25);  // exactly 3 s later: no protection, one release step
  EXPECT_FALSE(item->Check());
  EXPECT_EQ(item->State, S::Unused);
  EXPECT_FALSE(item->Check());
  EXPECT_EQ(item->State, S::WillUnload);

  // An activity time of exactly 0 (the first frame) gives no protection.
  auto fresh = Item();
  EXPECT_EQ(engine().time().time, 3.25);
  MakeEngine();
  fresh->State = S::Loaded;
  fresh->UpdateTimeRecord();
  EXPECT_EQ(engine().time().time, 0.0);
  EXPECT_FALSE(fresh->Check());
}

TEST_F(ResItemKeepTest, DeadOwnersGoOnlyFromTheEnd) {
  auto item = Item();
  item->State = S::Loaded;
  auto* early = Owner("early");
  auto* late = Owner("late");
  item->AddLifeRef(LifeRef(early));
  item->AddLifeRef(LifeRef(late));
  engine().Destroy(early);
  ClockTo(4.0);
  EXPECT_TRUE(item->Check());
  EXPECT_EQ(item->DebugInfo(), "ui/panel\tLoaded\t2\n\tlate (GameObject)\n\tnull\n");

  engine().Destroy(late);
  Frames(1, 0.25);
  EXPECT_FALSE(item->Check());  // both entries go, and one release step
  EXPECT_TRUE(item->IsNilRef());
  EXPECT_EQ(item->State, S::Unused);
}

TEST_F(ResItemKeepTest, OwnerFormsAndRemoval) {
  auto item = Item();
  item->State = S::Loaded;
  auto a = std::make_shared<int>(1);
  auto b = std::make_shared<int>(2);
  auto gone = std::make_shared<int>(3);
  // [a, gone, a, b, gone]: removing a drops the trailing gone entry and the later a only.
  for (const auto& owner : {a, gone, a, b, gone})
    item->AddLifeRef(LifeRef(owner));
  gone.reset();
  item->RemoveLifeRef(LifeRef(a));
  EXPECT_EQ(item->DebugInfo(), "ui/panel\tLoaded\t3\n\tobject\n\tnull\n\tobject\n");
  item->RemoveLifeRef(LifeRef(a));  // the gone entry behind b goes on the way
  item->RemoveLifeRef(LifeRef(b));
  EXPECT_TRUE(item->IsNilRef());

  // A text is a live owner unless it is "null"; texts are the same owner when equal.
  item->AddLifeRef(LifeRef("panel"));
  EXPECT_TRUE(item->Check());
  item->RemoveLifeRef(LifeRef(std::string("panel")));
  EXPECT_TRUE(item->IsNilRef());

  // A resident item takes no owners.
  mgr_->AddResidentResSingle("start");
  auto resident = Item("start");
  resident->AddLifeRef(LifeRef(a));
  EXPECT_TRUE(resident->IsNilRef());
  // Residency is fixed when the item is made.
  mgr_->AddResidentResSingle("ui/panel");
  EXPECT_FALSE(item->IsResident);
  EXPECT_FALSE(mgr_->IsResidentRes(""));
}

// From each state (Loading, Loaded, Unused, WillUnload, Unloaded), for an idle item without
// owners outside the protection time, whose bundle file is missing.
TEST_F(ResItemKeepTest, StateTransitionTable) {
  struct Row {
    const char* event;
    void (*apply)(ResItem&);
    std::array<S, 5> to;
  };
  const Row rows[] = {
      {"Check",
       [](ResItem& i) { i.Check(); },
       {S::Loading, S::Unused, S::WillUnload, S::WillUnload, S::Unloaded}},
      {"MarkUnused",
       [](ResItem& i) { i.MarkUnused(); },
       {S::Loading, S::Unused, S::WillUnload, S::WillUnload, S::Unloaded}},
      {"UnusedResumeLoaded",
       [](ResItem& i) { i.UnusedResumeLoaded(); },
       {S::Loading, S::Loaded, S::Loaded, S::Loaded, S::Unloaded}},
      {"Unload(false)",
       [](ResItem& i) { i.Unload(false); },
       {S::Loading, S::Unused, S::Unloaded, S::Unloaded, S::Unloaded}},
      {"Unload(true)",
       [](ResItem& i) { i.Unload(true); },
       {S::Unloaded, S::Unloaded, S::Unloaded, S::Unloaded, S::Unloaded}},
      {"UnloadBundleOnly",
       [](ResItem& i) { i.UnloadBundleOnly(false); },
       {S::Unloaded, S::Unloaded, S::Unloaded, S::Unloaded, S::Unloaded}},
      {"Clear",
       [](ResItem& i) { i.Clear(); },
       {S::Unloaded, S::Unloaded, S::Unloaded, S::Unloaded, S::Unloaded}},
      {"OnDestroy",
       [](ResItem& i) { i.OnDestroy(); },
       {S::Unloaded, S::Unloaded, S::Unloaded, S::Unloaded, S::Unloaded}},
      {"LoadSync",
       [](ResItem& i) { i.LoadSync(nullptr); },
       {S::Loading, S::Loaded, S::Unused, S::WillUnload, S::Loaded}},
  };
  const S from[] = {S::Loading, S::Loaded, S::Unused, S::WillUnload, S::Unloaded};
  ClockTo(4.0);
  for (const Row& row : rows) {
    for (size_t s = 0; s < 5; ++s) {
      SCOPED_TRACE(std::string(row.event) + " from " + ResItemStateName(from[s]));
      auto item = Item();
      item->State = from[s];
      row.apply(*item);
      EXPECT_EQ(item->State, row.to[s]);
    }
  }
}

TEST_F(ResItemKeepTest, IdsAreGivenOnceAndRestartAfterReset) {
  auto a = Item(), b = Item();
  EXPECT_EQ(a->ID(), 0);
  a->MarkID();
  a->MarkID();
  b->MarkID();
  EXPECT_EQ(a->ID(), 1);
  EXPECT_EQ(b->ID(), 2);
  ResItem::ResetID();
  auto c = Item();
  c->MarkID();
  EXPECT_EQ(c->ID(), 1);
  EXPECT_EQ(a->ID(), 1);
}

}  // namespace
}  // namespace DezezOvuridIrived
