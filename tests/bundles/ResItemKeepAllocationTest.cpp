// The keep test runs for every bundle item on every unload pass: it must not touch the heap, also
// when it prunes dead owners and steps states. Counted through this program's global operator new.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bundles/ResItem.h"
#include "bundles/ResMgr.h"
#include "support/CountingAllocator.h"
#include "support/EngineFixture.h"

namespace DezezOvuridIrived {
namespace {

using S = ResItemState;

class ResItemKeepAllocationTest : public testsupport::EngineTest {};

TEST_F(ResItemKeepAllocationTest, KeepTestsOfMixedItemsAllocateNothing) {
  auto* mgr = ResMgr::CreateInstance(true, nullptr, "ResMgr");
  mgr->AddResidentResSingle("resident");
  std::vector<platform::GameObject*> live, dead;
  for (int i = 0; i < 4; ++i) {
    live.push_back(engine().CreateGameObject("live"));
    dead.push_back(engine().CreateGameObject("dead"));
  }
  auto shared = std::make_shared<int>(0);
  auto gone = std::make_shared<int>(0);
  const S states[] = {S::Loading, S::Loaded, S::Unused, S::WillUnload, S::Unloaded};
  std::vector<std::shared_ptr<ResItem>> items;
  Frames(4, 0.25);
  for (int i = 0; i < 400; ++i) {
    auto data = std::make_shared<ResItem::ResItemData>();
    data->ResName = i % 40 == 0 ? "resident" : "ui/item";
    auto item = std::make_shared<ResItem>(data);
    item->State = states[i % 5];
    item->IsInLoadQueue = i % 7 == 0;
    if (i % 3 == 0) item->UpdateTimeRecord();
    switch (i % 6) {
      case 0:
        item->AddLifeRef(LifeRef(live[i % 4]));
        item->AddLifeRef(LifeRef(dead[i % 4]));
        break;
      case 1:
        item->AddLifeRef(LifeRef(dead[i % 4]));
        item->AddLifeRef(LifeRef(gone));
        item->AddLifeRef(LifeRef("null"));
        break;
      case 2:
        item->AddLifeRef(LifeRef(shared));
        break;
      case 3:
        item->AddLifeRef(LifeRef("a text owner that lives for ever"));
        break;
      default:
        break;
    }
    items.push_back(item);
  }
  for (auto* go : dead)
    engine().Destroy(go);
  gone.reset();
  Frames(12, 0.25);  // 3 s later: part of the items lose their protection now

  for (int pass = 0; pass < 3; ++pass) {
    const long before = testsupport::Allocations();
    int kept = 0;
    for (auto& item : items)
      kept += item->Check() ? 1 : 0;
    EXPECT_EQ(testsupport::Allocations(), before) << "pass " << pass;
    EXPECT_GT(kept, 0);
    Frames(1, 0.25);
  }
  EXPECT_EQ(items[4]->State, S::Unloaded);
  EXPECT_EQ(items[7]->State, S::WillUnload);  // Unused at first, never protected
}

}  // namespace
}  // namespace DezezOvuridIrived
