// The bundle manager's steady paths must not touch the heap: an unload pass over idle and owned
// items, and a warm read of a loaded bundle with its dependencies (to its callback). Counted
// through this program's global operator new.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BundleManagerFixture.h"
// The operators are defined by the program's other file.
#define COUNTING_ALLOCATOR_COUNTER_ONLY
#include "support/CountingAllocator.h"

namespace DezezOvuridIrived {
namespace {

using testing_support::BundleManagerTest;

using ResMgrAllocationTest = BundleManagerTest;

TEST_F(ResMgrAllocationTest, AWarmReadOfALoadedBundleAllocatesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "task frames are not recycled under the address sanitizer";
#endif
  Bundle("ui/main").Text("Main", "main").DependsOn("dep/a").DependsOn("dep/b");
  Bundle("dep/a").Text("a", "a");
  Bundle("dep/b").Text("b", "b");
  Init();
  int answers = 0;
  // Small enough for std::function to hold in place, as a caller's callback usually is.
  ResMgr::ReadCallback<platform::TextAsset> callback = [&answers](platform::TextAsset* a, int32_t) {
    answers += a ? 1 : 0;
  };
  mgr_->ReadSync<platform::TextAsset>(LifeRef(), "ui/main", "", callback, false);
  auto frame = [&] {
    for (int i = 0; i < 20; ++i)
      mgr_->Read<platform::TextAsset>(LifeRef(), "ui/main", "", callback, false);
    Frames(1);
  };
  frame();
  frame();  // warm
  long before = testsupport::Allocations();
  Frames(1);
  const long emptyFrame = testsupport::Allocations() - before;
  before = testsupport::Allocations();
  frame();
  EXPECT_EQ(testsupport::Allocations() - before, emptyFrame);
  EXPECT_EQ(answers, 1 + 3 * 20);
}

TEST_F(ResMgrAllocationTest, AnUnloadPassAllocatesNothingOnceItsListHasGrown) {
  std::vector<std::string> names;
  for (int i = 0; i < 120; ++i) {
    names.push_back("ui/b" + std::to_string(i));
    Bundle(names.back()).Text("t", "t");
  }
  Init();
  auto owner = std::make_shared<int>(0);
  for (size_t i = 0; i < names.size(); ++i)
    mgr_->ReadSync<platform::TextAsset>(
        i % 3 ? LifeRef() : LifeRef(owner), names[i], "", [](platform::TextAsset*, int32_t) {}, false);
  ClockTo(4.0);
  mgr_->LoopCheck();
  mgr_->LoopCheck();  // candidates listed, the first 50 unloaded
  const long before = testsupport::Allocations();
  mgr_->LoopCheck();
  mgr_->LoopCheck();
  EXPECT_EQ(testsupport::Allocations(), before);
  EXPECT_TRUE(mgr_->WillUnloadItems().empty());
}

}  // namespace
}  // namespace DezezOvuridIrived
