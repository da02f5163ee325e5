// Reads through the bundle manager when a bundle's table or asset does not fit in the memory
// left: each read ends with its one callback, the failure is logged once, and the item is not
// kept by the read (the idle passes unload it).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BundleManagerFixture.h"
#include "hotupdate/BundleUtility.h"
#include "support/OutOfMemory.h"

namespace DezezOvuridIrived {
namespace {

using S = ResItemState;
using testing_support::BundleManagerTest;

constexpr uint64_t kHeadroom = 32ull << 20;

class ResMgrMemoryTest : public BundleManagerTest {
 protected:
  void SetUp() override {
    BundleManagerTest::SetUp();
    if (!testsupport::kMemoryLimitWorks) GTEST_SKIP() << testsupport::kNoMemoryLimit;
  }
};

TEST_F(ResMgrMemoryTest, AReadThatRunsOutOfMemoryEndsWithOneCallback) {
  Bundle("ui/big").Text("Big", "0123456789");
  Bundle("ui/table").Text("Table", "0123456789");
  Init();
  const uint64_t offset = BundleUtility::AssetBundleOffset;
  testsupport::InflateEntry(store_.FileOf("ui/big"), offset, 200ull << 20);
  testsupport::InflateTable(store_.FileOf("ui/table"), offset, 60u << 20);
  struct Case {
    const char* name;
    const char* bundle;
    std::function<void()> read;
  };
  const std::vector<Case> cases = {
      {"a named asset, read asynchronously", "ui/big",
       [this] {
         mgr_->Read<platform::TextAsset>(LifeRef(), "ui/big", "Big", Record<platform::TextAsset>(), false);
       }},
      {"a named asset, read synchronously", "ui/big",
       [this] {
         mgr_->ReadSync<platform::TextAsset>(LifeRef(), "ui/big", "Big", Record<platform::TextAsset>(),
                                             false);
       }},
      {"a table, opened on the worker", "ui/table",
       [this] {
         mgr_->Read<platform::TextAsset>(LifeRef(), "ui/table", "", Record<platform::TextAsset>(), false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ExpectUnderMemoryLimit(kHeadroom, [&]() -> std::string {
      log_->Clear();
      c.read();
      Frames(3);
      if (got_ != std::vector<std::string>{"none 0"}) return "callbacks: " + std::to_string(got_.size());
      if (log_->Count("out of memory") != 1) return "the failure was not logged once";
      ClockTo(engine().time().time + 4.0);
      mgr_->LoopCheck();
      mgr_->LoopCheck();
      if (Item(c.bundle)->State != S::Unloaded || IsOpen(c.bundle)) return "the item stays";
      return "";
    });
  }
}

}  // namespace
}  // namespace DezezOvuridIrived
